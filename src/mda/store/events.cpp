/*
 * Calls a model's callbacks for an event, while those callbacks may change the chain, delete the
 * entity or announce further events. Each announceToCallbacks() keeps an Announcement on its own
 * stack, linked to the one that it interrupted. Removing a callback or an entity walks these links
 * and corrects what the outer calls still hold.
 */
#include "mda/store/events.h"

#include "mpm/report.h"
#include "support/memory.h"

namespace vyx::mda {

struct Announcement {
  int event;
  db_ptr entity;          // Null once the entity has gone.
  MdaCallbackNode *next;  // The callback to come.
  Announcement *outer;
};

Announcement *innermost_announcement = nullptr;

namespace {

// `link` is the pointer that leads to the node, either the chain's head or its predecessor's
// `next`, so overwriting it unlinks the node. Announcements about to call the node are first moved
// on to its successor, or they would follow freed memory.
void removeCallback(MdaCallbackNode *&link) {
  for (Announcement *running = innermost_announcement; running; running = running->outer) {
    if (running->next == link) running->next = link->next;
  }
  std::free(std::exchange(link, link->next));
}

int findChain(int model, int event, MdaCallbackNode **&chain) {
  if (!findModel(model)) return fail(MDA_INVALID_MODEL);
  if (event < 0 || event >= MDA_EVENT_CHAINS) return fail(MDA_INVALID_ARG);
  chain = &mda__Model[model].event_chains[event];
  return 0;
}

}  // namespace

// `next` moves on before each call, so a callback may remove itself. With a chain A, B, it is
// already B while A runs; a C appended then is still called, but one appended while B runs is not,
// as `next` is null by then.
bool announceToCallbacks(int event, db_ptr *entity) {
  Announcement running = {event, *entity, modelRecordOf(*entity).event_chains[event],
                          innermost_announcement};
  const ScopedValue scope(innermost_announcement, &running);
  while (running.next) std::exchange(running.next, running.next->next)->function(event, entity);
  return running.entity != MDA_NULL_PTR;
}

int runningEvent(db_ptr entity) {
  for (const Announcement *running = innermost_announcement; running; running = running->outer) {
    if (running->entity == entity) return running->event;
  }
  return 0;
}

void forgetEntity(db_ptr entity) {
  for (Announcement *running = innermost_announcement; running; running = running->outer) {
    if (running->entity == entity) running->entity = MDA_NULL_PTR;
  }
}

void forgetEntities(int model) {
  for (Announcement *running = innermost_announcement; running; running = running->outer) {
    if (modelOf(running->entity) == model) running->entity = MDA_NULL_PTR;
  }
}

void freeCallbacks(MdaModelRec &model) {
  for (MdaCallbackNode *&chain : model.event_chains) {
    while (chain) removeCallback(chain);
  }
}

}  // namespace vyx::mda

using namespace vyx;
using namespace vyx::mda;

int mda_SetCallBack(int /*options*/, int model, int event, MdaEventCallback callback) {
  MdaCallbackNode **link = nullptr;
  if (const int status = findChain(model, event, link)) return status;
  if (!callback) return fail(MDA_NULL_MEMPTR);
  auto node = allocate<MdaCallbackNode>();
  if (!node) return fail(MDA_MALLOC_ERR);

  node->function = callback;
  while (*link) link = &(*link)->next;
  *link = node.release();
  return 0;
}

// Removes the first match only: a callback that was set twice is called twice and has to be
// cleared twice.
int mda_ClearCallBack(int /*options*/, int model, int event, MdaEventCallback callback) {
  MdaCallbackNode **link = nullptr;
  if (const int status = findChain(model, event, link)) return status;
  while (*link && (*link)->function != callback) link = &(*link)->next;
  if (!*link) return fail(MDA_CALLBACK_NOT_FOUND);
  removeCallback(*link);
  return 0;
}
