#pragma once
// What the console last described of an open window, so that a push describes only what
// changed. Comparing a form with its picture builds nothing: a control gets a new JSON
// description only when a property the page draws differs from the one it was last
// described with, however the property was set. Controls on a page that is not shown (in a
// hidden frame or picture box, or on another tab of a tab strip) are not even compared
// until their page shows.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/form.h"

namespace qz::console {

class FormPicture {
 public:
  // Every property of a control that its description holds.
  using ControlState =
      std::tuple<ui::ControlKind, std::string, int, std::string, int, std::string, std::string, std::uint32_t,
                 std::uint32_t, bool, bool, int, int, int, int, int, std::string, std::string, int, int, bool, bool,
                 bool, int, int, int, int, bool, std::vector<std::string>>;
  // Every property of the window itself that its description holds. Its focus is not one:
  // each console is told the focus it works with (Console).
  using FormState = std::tuple<std::string, int, int, int, int, int, std::uint32_t>;

  // A container as the last pass found it: whether its page shows and it is visible.
  struct Holder {
    std::uint64_t pass = 0;
    bool open = true;
    const ui::Control* control = nullptr;
  };
  // One control as last described.
  struct Drawn {
    const ui::Control* control = nullptr;
    std::string key;            // the control's key when it was described
    std::uint64_t version = 0;  // the serial of that description; 0: never described
    std::string json;
    ControlState state;
    // The container the control was last found in, while its Container names it.
    std::string container;
    Holder* holder = nullptr;
  };
  // A control whose page shows, in the form's order.
  struct Shown {
    const ui::Control* control;
    const Drawn* drawn;
  };

  // Brings the picture up to the form as it is now. Each description built takes the next
  // serial (counted across every picture, so that a window closed and opened again never
  // repeats one) and counts in `built`.
  void Update(ui::Form& form, std::uint64_t& serial, std::size_t& built);

  // The window's own properties as a JSON object left open ("{...," without the closing
  // brace), for the controls to follow; and the serial it was built with.
  const std::string& Head() const { return head_; }
  std::uint64_t HeadVersion() const { return headVersion_; }
  // The newest serial of anything in the picture: the window, a control described, a
  // control come or gone. Unchanged, nothing changed.
  std::uint64_t Latest() const { return latest_; }
  // Changes whenever a control comes, goes or changes its key.
  std::uint64_t Members() const { return members_; }
  // The controls whose page shows.
  const std::vector<Shown>& ShownControls() const { return shown_; }
  // The control's key as last described; empty when it is not on the form.
  std::string_view KeyOf(const ui::Control* control) const;

 private:
  // Lines the pictures up with the form's controls when they came, went or moved.
  void Reorder(const std::vector<ui::Control*>& controls, std::uint64_t& serial);
  bool PageShows(ui::Form& form, const ui::Control& control, Drawn& drawn, int depth);
  Holder& HolderOf(const std::string& key);

  std::string head_;
  FormState headState_;
  std::uint64_t headVersion_ = 0;
  std::uint64_t latest_ = 0;
  std::uint64_t members_ = 0;
  std::uint64_t pass_ = 0;
  std::uint64_t generation_ = 0;  // the form's, at the last pass
  std::vector<Drawn> drawn_;  // in the form's order
  std::unordered_map<const ui::Control*, std::size_t> at_;  // where each control's picture is
  std::vector<Shown> shown_;
  std::map<std::string, Holder, std::less<>> containers_;  // by key; never erased
};

}  // namespace qz::console
