// A client's own set of entity lists beside the plainest model of what it holds.
#pragma once

#include <algorithm>
#include <vector>

#include <vyx/mda.h>

namespace vyx::testkit {

/// What a client's list set should hold. A cursor names an entity, or is null at the end.
struct ClientSet {
  MdaEntityListSet *set = nullptr;
  std::vector<std::vector<db_ptr>> lists;
  std::vector<db_ptr> cursors;

  /// The list that holds an entity, or -1.
  int listOf(db_ptr entity) const {
    for (int list = 0; list < std::ssize(lists); ++list) {
      if (std::ranges::count(lists[list], entity)) return list;
    }
    return -1;
  }

  void append(int list, db_ptr entity) {
    if (lists[list].empty()) cursors[list] = entity;
    lists[list].push_back(entity);
  }

  /// Takes an entity out of its list. A cursor that stands on it moves to the next.
  void remove(db_ptr entity) {
    const int list = listOf(entity);
    if (list < 0) return;
    std::vector<db_ptr> &members = lists[list];
    const auto place = std::ranges::find(members, entity);
    if (cursors[list] == entity) {
      cursors[list] = place + 1 == members.end() ? MDA_NULL_PTR : place[1];
    }
    members.erase(place);
  }

  /// What a cycle of a list gives next, or null at its end, moving the cursor past it.
  db_ptr cycle(int list) {
    const db_ptr cursor = cursors[list];
    if (cursor) {
      const std::vector<db_ptr> &members = lists[list];
      const auto place = std::ranges::find(members, cursor);
      cursors[list] = place + 1 == members.end() ? MDA_NULL_PTR : place[1];
    }
    return cursor;
  }

  /// Puts a list's cursor back on its first member.
  void rewind(int list) { cursors[list] = lists[list].empty() ? MDA_NULL_PTR : lists[list][0]; }

  void clear() {
    for (auto &members : lists) members.clear();
    std::ranges::fill(cursors, MDA_NULL_PTR);
  }
};

}  // namespace vyx::testkit
