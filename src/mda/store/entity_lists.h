// What the library does with every entity list set when entities go away.
#pragma once

#include "mda/store/model.h"

namespace vyx::mda {

/// Takes the memory that appending an entity to a set will need, so that the append cannot fail
/// for want of it.
int prepareMember(MdaEntityListSet &set, db_ptr entity);

/// mda_AddToEntityList() for a list that exists and an entity of the set's model.
int appendMember(MdaEntityListSet &set, int list, db_ptr entity);

/// Takes an entity out of whichever list of each set of its model holds it.
void leaveLists(db_ptr entity);

/// Empties every list of a set.
void clearLists(MdaEntityListSet &set);

/// Empties every set of a model, the model's own among them.
void clearModelLists(int model);

}  // namespace vyx::mda
