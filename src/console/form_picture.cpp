#include "console/form_picture.h"

#include <algorithm>

#include "console/console.h"

namespace qz::console {

namespace {

// A rich-text box's text travels apart from its description.
const std::string kNoText;

// The described properties as they stand, by reference: comparing them with a picture's
// copies neither copies nor builds anything.
auto StateOf(const ui::Control& c) {
  return std::tuple<ui::ControlKind, const std::string&, int, const std::string&, int, const std::string&,
                    const std::string&, std::uint32_t, std::uint32_t, bool, bool, int, int, int, int, int,
                    const std::string&, const std::string&, int, bool, bool, bool, int, int, int, int, bool,
                    const std::vector<std::string>&>(
      c.Kind, c.Name, c.Index, c.Container, c.ContainerTab, c.Caption, c.ToolTipText, c.ForeColor, c.BackColor,
      c.Visible, c.Enabled, c.Left, c.Top, c.Width, c.Height, c.FontSize, c.FontName,
      c.Kind == ui::ControlKind::RichTextBox ? kNoText : c.Text(), c.SelStart, c.MultiLine, c.Locked,
      c.PasswordChar.empty(), c.Value(), c.Min, c.Max, c.ListIndex(), c.Checked, c.List);
}

FormPicture::FormState StateOf(const ui::Form& f) {
  return {f.Caption, f.Left, f.Top, f.Width, f.Height, f.WindowState, f.BackColor, f.FocusKey()};
}

// Containers inside containers deeper than this are taken as shown.
constexpr int kDeepestContainer = 16;

}  // namespace

std::string_view FormPicture::KeyOf(const ui::Control* control) const {
  const auto it = drawn_.find(control);
  return it == drawn_.end() ? std::string_view() : std::string_view(it->second.key);
}

void FormPicture::Update(ui::Form& form, std::uint64_t& serial, std::size_t& built) {
  ++pass_;
  FormState head = StateOf(form);
  if (headVersion_ == 0 || head != headState_) {
    headState_ = std::move(head);
    head_ = FormHeadJson(form);
    headVersion_ = latest_ = ++serial;
    ++built;
  }
  shown_.clear();
  std::size_t found = 0;
  for (ui::Control* c : form.Controls()) {
    ++found;
    auto [at, added] = drawn_.try_emplace(c);
    Drawn& d = at->second;
    d.pass = pass_;
    // A control freed and another made at its address: the page must drop the old key.
    if (!added && d.version != 0 && (std::get<1>(d.state) != c->Name || std::get<2>(d.state) != c->Index)) {
      d = Drawn{};
      d.pass = pass_;
      added = true;
    }
    if (added) members_ = latest_ = ++serial;
    if (!PageShows(form, *c, 0)) continue;
    const auto now = StateOf(*c);
    if (d.version == 0 || now != d.state) {
      d.state = now;
      if (d.key.empty()) d.key = c->Key();
      d.json = ControlJson(*c);
      d.version = latest_ = ++serial;
      ++built;
    }
    shown_.push_back({c, &d});
  }
  if (found != drawn_.size()) {
    std::erase_if(drawn_, [this](const auto& entry) { return entry.second.pass != pass_; });
    members_ = latest_ = ++serial;
  }
}

bool FormPicture::PageShows(ui::Form& form, const ui::Control& control, int depth) {
  if (control.Container.empty() || depth > kDeepestContainer) return true;
  auto at = containers_.find(control.Container);
  if (at == containers_.end()) at = containers_.emplace(control.Container, Holder{}).first;
  Holder& h = at->second;
  if (h.pass != pass_) {
    // Taken as open before the climb, so that containers holding each other end it.
    h = Holder{pass_, true, form.FindKey(control.Container)};
    h.open = h.control == nullptr || (h.control->Visible && PageShows(form, *h.control, depth + 1));
  }
  if (!h.open) return false;
  if (h.control != nullptr && h.control->Kind == ui::ControlKind::TabStrip && control.ContainerTab >= 0) {
    return control.ContainerTab == h.control->ListIndex();
  }
  return true;
}

}  // namespace qz::console
