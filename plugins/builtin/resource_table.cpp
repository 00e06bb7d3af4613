/*
 * Keeps, per web view label, a map from numeric ids to shared resources, with one mutex held
 * across each operation. Tables are created on first add and dropped whole by forget. Ids come
 * from a per-table counter that skips zero and ids still in use. Removal moves the resource out of
 * the map, so when the table held the last reference, the destructor runs after the lock is
 * released.
 */
#include "plugins/builtin/resource_table.h"

namespace lumerik::plugins {

std::string missing_resource(ResourceId rid) {
  return "no resource with id " + std::to_string(rid);
}

ResourceId ResourceTables::add_locked(Table& table, std::shared_ptr<Resource> resource) {
  // Ids are not reused while their resource is in the table, even after the counter wraps.
  ResourceId rid = table.next;
  while (rid == 0 || table.entries.contains(rid)) ++rid;
  table.next = rid + 1;
  table.entries.emplace(rid, std::move(resource));
  return rid;
}

ResourceId ResourceTables::add(std::string_view label, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(label);
  if (table == tables_.end()) table = tables_.emplace(std::string(label), Table{}).first;
  return add_locked(table->second, std::move(resource));
}

ResourceId ResourceTables::find_or_add(std::string_view label,
                                       const std::shared_ptr<Resource>& resource) {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(label);
  if (table == tables_.end()) table = tables_.emplace(std::string(label), Table{}).first;
  // Compares pointers, not contents, so an equal but separate object gets a new id. The scan is
  // linear in the table's size.
  for (const auto& [rid, entry] : table->second.entries)
    if (entry == resource) return rid;
  return add_locked(table->second, resource);
}

std::shared_ptr<Resource> ResourceTables::get(std::string_view label, ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(label);
  if (table == tables_.end()) return nullptr;
  auto entry = table->second.entries.find(rid);
  return entry == table->second.entries.end() ? nullptr : entry->second;
}

std::expected<void, std::string> ResourceTables::close(std::string_view label, ResourceId rid) {
  // Declared before the lock so it is destroyed after it, since locals are destroyed in reverse
  // order.
  std::shared_ptr<Resource> closed;  // released after the unlock
  std::lock_guard lock(mutex_);
  auto table = tables_.find(label);
  if (table != tables_.end()) {
    auto entry = table->second.entries.find(rid);
    if (entry != table->second.entries.end()) {
      closed = std::move(entry->second);
      table->second.entries.erase(entry);
      return {};
    }
  }
  return std::unexpected(missing_resource(rid));
}

void ResourceTables::forget(std::string_view label) {
  Table dropped;  // released after the unlock
  std::lock_guard lock(mutex_);
  if (auto table = tables_.find(label); table != tables_.end()) {
    dropped = std::move(table->second);
    tables_.erase(table);
  }
}

}  // namespace lumerik::plugins
