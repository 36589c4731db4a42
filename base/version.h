// The program's version: the version text of `kavo -v`, the crash reports and the last-run
// version in the settings. KAVO_VERSION comes from the build.
#pragma once

namespace kavo {

inline constexpr char16_t kKavoVersion[] = u"" KAVO_VERSION;

}  // namespace kavo
