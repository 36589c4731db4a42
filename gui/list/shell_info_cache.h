// The shell's icon and type name of result rows, shared by extension. The list asks the shell
// as if each file existed with the given attributes (it never opens the file): the answer then
// depends on the extension alone, so one answer serves every file of that extension and every
// folder. Drive roots and the extensions whose icons the shell takes from each file itself are
// asked row by row as before. Read by the window's thread while it draws a row (a row whose
// extension is known is drawn whole at once) and filled by the row worker.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kavo::gui {

// The key under which the shell's answer for a record of `name` may be shared: "\" for a
// folder, "." + the lower-case extension for a file ("." alone without one); nullopt for a
// drive root ("C:") and for extensions whose files carry their own icons (programs, icons,
// shortcuts and the like).
std::optional<std::u16string> ShellInfoKey(std::u16string_view name, bool folder);

struct ShellInfo {
    int icon = -1;
    std::u16string type_name;
};

class ShellInfoCache {
  public:
    explicit ShellInfoCache(size_t capacity = 4096) : capacity_(capacity) {}

    std::optional<ShellInfo> Find(const std::u16string& key) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = map_.find(key);
        if (it == map_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    // Keeps `info` under `key`; a full cache starts over (a screen holds few extensions).
    void Put(const std::u16string& key, ShellInfo info) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (map_.size() >= capacity_ && map_.find(key) == map_.end()) {
            map_.clear();
        }
        map_[key] = std::move(info);
    }
    // Everything forgotten (the system's icons or file types may have changed).
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        map_.clear();
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return map_.size();
    }

  private:
    size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::u16string, ShellInfo> map_;
};

}  // namespace kavo::gui
