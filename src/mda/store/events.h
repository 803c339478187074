// Announcing events to a model's callbacks, which may call back into the database.
#pragma once

#include "mda/store/model.h"

namespace vyx::mda {

/// Calls the callbacks of an event. Returns false if the entity has gone meanwhile.
[[nodiscard]] bool announce(int event, db_ptr *entity);

/// The event that is being announced for an entity further up the stack, or 0. What follows an
/// event is then left to that announcement, and no other is started.
int runningEvent(db_ptr entity);

/// Tells the running announcements that an entity, or all of a model's, have gone.
void forgetEntity(db_ptr entity);
void forgetEntities(int model);

void freeCallbacks(MdaModelRec &model);

}  // namespace vyx::mda
