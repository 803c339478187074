// Announcing events to a model's callbacks, which may call back into the database.
#pragma once

#include "mda/store/model.h"

namespace vyx::mda {

/// The announcements that are running, innermost first; null while none is.
struct Announcement;
extern Announcement *innermost_announcement;

/// Calls the callbacks of an event, of which there is at least one. Returns false if the entity
/// has gone meanwhile.
[[nodiscard]] bool announceToCallbacks(int event, db_ptr *entity);

/// Calls the callbacks of an event. Returns false if the entity has gone meanwhile, which without
/// callbacks it cannot.
[[nodiscard]] inline bool announce(int event, db_ptr *entity) {
  if (!modelRecordOf(*entity).event_chains[event]) return *entity != MDA_NULL_PTR;
  return announceToCallbacks(event, entity);
}

/// Whether an event is being announced for any entity.
inline bool announcing() { return innermost_announcement != nullptr; }

/// The event that is being announced for an entity further up the stack, or 0. What follows an
/// event is then left to that announcement, and no other is started.
int runningEvent(db_ptr entity);

/// Tells the running announcements that an entity, or all of a model's, have gone.
void forgetEntity(db_ptr entity);
void forgetEntities(int model);

void freeCallbacks(MdaModelRec &model);

}  // namespace vyx::mda
