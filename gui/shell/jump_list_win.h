// The taskbar's jump list ("Recent Searches" of Kavo_Gui) through the system's custom
// destination list. Where the system has none (older systems, Wine), nothing is shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/shell/shell_model.h"

namespace kavo::gui {

class TaskbarJumpList : public IJumpListSink {
  public:
    // `program`: Kavo_Gui.exe's full path, which each item starts.
    explicit TaskbarJumpList(std::u16string program) : program_(std::move(program)) {}
    std::vector<std::u16string> Begin() override;
    void Commit(const std::vector<JumpItem>& items) override;

  private:
    std::u16string program_;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kavo::gui
