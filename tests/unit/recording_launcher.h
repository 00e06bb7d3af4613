#pragma once
// A launcher that opens nothing and writes down, in order, what it was asked to open and with
// which program, and which items it was asked to show in which folder. Callable from workers.

#include <mutex>
#include <string>
#include <vector>

#include "plugins/opener/launcher.h"

namespace lumerik::plugins {

class RecordingLauncher final : public Launcher {
 public:
  std::expected<void, std::string> open(const std::string& target,
                                        const std::optional<std::string>& with) override {
    record("open " + target + (with ? " with " + *with : ""));
    return {};
  }

  std::expected<void, std::string> show_items(const std::string& folder,
                                              const std::vector<std::string>& items) override {
    if (folder == unconvertible)
      return std::unexpected("Failed to convert path '" + folder + "' to ITEMIDLIST");
    std::string line = "show " + folder + ":";
    for (const std::string& item : items) line += " " + item;
    record(std::move(line));
    return {};
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // A folder that the file manager cannot be given, as the shell would refuse it.
  std::string unconvertible;

 private:
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace lumerik::plugins
