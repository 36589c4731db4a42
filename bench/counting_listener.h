// A scan listener for the scan benchmarks: counts the entry calls and the name units it was
// handed, so that the scan's own work is what is measured.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "database/kv_listener.h"

namespace kavo::bench {

class CountingListener final : public IKvListener {
  public:
    void OnDriveBuilt(char16_t) override {}
    void OnIgnoredFolder(std::u16string_view) override {}
    void OnRemoveVolume(char16_t, uint32_t) override {}
    void OnFileAdded(const ScanEntry& e) override { Count(e); }
    void OnFileChanged(const ScanEntry& e, std::optional<std::u16string_view>) override {
        Count(e);
    }
    void OnFileRemoved(const ScanEntry& e) override { Count(e); }

    uint64_t calls = 0;
    uint64_t units = 0;

  private:
    void Count(const ScanEntry& e) {
        ++calls;
        units += e.name.size();
    }
};

}  // namespace kavo::bench
