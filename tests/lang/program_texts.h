// Every program's table of texts, for the checks of the built-in languages. A program's texts
// are translated where a language is chosen: in the main window's process, which also runs
// the build launcher. The other programs choose none, so their texts stay English and no
// language file needs them.
#pragma once

#include <string>
#include <vector>

#include "digestor/digestor_texts.h"
#include "indexer/launcher_texts.h"
#include "lang/language_keys.h"
#include "lang/ui_text.h"
#include "launcher/gui_launcher_texts.h"
#include "previewer/texts.h"
#include "service/service_texts.h"

namespace kavo {

struct ProgramTexts {
    const char* program;
    std::vector<TextEntry> translated;    // every built-in language has each one
    std::vector<TextEntry> english_only;  // shown only where no language is chosen
};

inline std::vector<ProgramTexts> AllProgramTexts() {
    std::vector<ProgramTexts> all;
    all.push_back({"main window", {ExtraTexts().begin(), ExtraTexts().end()}, {}});
    ProgramTexts& builds = all.emplace_back(ProgramTexts{"build launcher", {}, {}});
    for (const LauncherTextEntry& e : kLauncherTexts) {
        (e.translated ? builds.translated : builds.english_only).push_back(e.text);
    }
    ProgramTexts& service = all.emplace_back(ProgramTexts{"Kavo_Srv", {}, {}});
    for (const service::ServiceTextEntry& e : service::kServiceTexts) {
        service.english_only.push_back(e.text);
    }
    all.push_back({"Digestor", {}, {std::begin(digest::kTexts), std::end(digest::kTexts)}});
    all.push_back({"KvView", {}, {std::begin(preview::kTexts), std::end(preview::kTexts)}});
    all.push_back(
        {"Kavo_Gui", {}, {std::begin(launcher::kGuiTexts), std::end(launcher::kGuiTexts)}});
    return all;
}

}  // namespace kavo
