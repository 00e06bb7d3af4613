#pragma once
// The resource tables: per web view, the objects that its page made (images, menus, menu
// items) under small numeric resource ids, so that later commands can name them. A web view's
// table goes with the web view.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lumerik::plugins {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
};

// "no resource with id {rid}"
std::string missing_resource(ResourceId rid);

// All tables, by web view label. Thread-safe: one mutex guards every table.
class ResourceTables {
 public:
  // Enters `resource` in the table of `label` under a fresh id.
  ResourceId add(std::string_view label, std::shared_ptr<Resource> resource);
  // The id under which `resource` already is in the table of `label`, or a fresh one.
  ResourceId find_or_add(std::string_view label, const std::shared_ptr<Resource>& resource);
  std::shared_ptr<Resource> get(std::string_view label, ResourceId rid) const;
  // Takes the resource out of the table; fails with missing_resource() when there is none.
  std::expected<void, std::string> close(std::string_view label, ResourceId rid);
  // Drops the table of `label` with everything in it (its web view is gone).
  void forget(std::string_view label);

  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get_as(std::string_view label, ResourceId rid,
                                                        std::string_view what) const {
    auto found = get(label, rid);
    if (!found) return std::unexpected(missing_resource(rid));
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (!typed)
      return std::unexpected("resource " + std::to_string(rid) + " is not " + std::string(what));
    return typed;
  }

 private:
  struct Table {
    ResourceId next = 1;
    std::map<ResourceId, std::shared_ptr<Resource>> entries;
  };
  ResourceId add_locked(Table& table, std::shared_ptr<Resource> resource);

  mutable std::mutex mutex_;
  std::map<std::string, Table, std::less<>> tables_;
};

}  // namespace lumerik::plugins
