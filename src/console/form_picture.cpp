/*
 * Keeps the last JSON description of a form and its controls, and rebuilds a part only when its
 * compared state differs. Update checks the window first, lines drawn_ and at_ up with the form's
 * controls, then asks PageShows about each control before comparing it. The caller's serial rises
 * with every change recorded, and latest_ follows it. Container results are shared between
 * controls and hold for one pass, told apart by pass_.
 */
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
  // The order must match ControlState exactly, since tuples compare and assign by position; two
  // swapped fields of the same type would still compile. kNoText is a namespace-scope object so
  // that the reference to it outlives this call.
  return std::tuple<ui::ControlKind, const std::string&, int, const std::string&, int, const std::string&,
                    const std::string&, std::uint32_t, std::uint32_t, bool, bool, int, int, int, int, int,
                    const std::string&, const std::string&, int, int, bool, bool, bool, int, int, int, int, bool,
                    const std::vector<std::string>&>(
      c.Kind, c.Name, c.Index, c.Container, c.ContainerTab, c.Caption, c.ToolTipText, c.ForeColor, c.BackColor,
      c.Visible, c.Enabled, c.Left, c.Top, c.Width, c.Height, c.FontSize, c.FontName,
      c.Kind == ui::ControlKind::RichTextBox ? kNoText : c.Text(), c.SelStart, c.SelLength, c.MultiLine, c.Locked,
      c.PasswordChar.empty(), c.Value(), c.Min, c.Max, c.ListIndex(), c.Checked, c.List);
}

FormPicture::FormState StateOf(const ui::Form& f) {
  return {f.Caption, f.Left, f.Top, f.Width, f.Height, f.WindowState, f.BackColor};
}

// Containers inside containers deeper than this are taken as shown.
constexpr int kDeepestContainer = 16;

}  // namespace

// Also empty for a control on the form that has not been described yet. The view points into
// drawn_, so it should not be kept across an Update.
std::string_view FormPicture::KeyOf(const ui::Control* control) const {
  const auto it = at_.find(control);
  return it == at_.end() ? std::string_view() : std::string_view(drawn_[it->second].key);
}

void FormPicture::Update(ui::Form& form, std::uint64_t& serial, std::size_t& built) {
  // Makes every Holder stale at once. The count starts at 1, so a new Holder with pass 0 is stale
  // too.
  ++pass_;
  FormState head = StateOf(form);
  // The version test forces the first description even when the form's state equals a default
  // FormState.
  if (headVersion_ == 0 || head != headState_) {
    headState_ = std::move(head);
    head_ = FormHeadJson(form);
    headVersion_ = latest_ = ++serial;
    ++built;
  }
  const std::vector<ui::Control*> controls = form.Controls();
  const bool same = controls.size() == drawn_.size() &&
                    std::equal(controls.begin(), controls.end(), drawn_.begin(),
                               [](const ui::Control* c, const Drawn& d) { return c == d.control; });
  if (!same) Reorder(controls, serial);
  // Controls come and go only with a new generation of the form.
  const bool members = !same || form.Generation() != generation_;
  generation_ = form.Generation();
  shown_.clear();
  for (Drawn& d : drawn_) {
    const ui::Control& c = *d.control;
    // A control freed and another made at its address: the page must drop the old key.
    if (members && d.version != 0 && (std::get<1>(d.state) != c.Name || std::get<2>(d.state) != c.Index)) {
      // Back to version 0, so the control is described afresh, with a new key, once its page
      // shows.
      d = Drawn{&c};
      members_ = latest_ = ++serial;
    }
    // A control skipped here keeps its old state, so the comparison catches up on whatever changed
    // in the meantime when its page shows again.
    if (!PageShows(form, c, d, 0)) continue;
    const auto now = StateOf(c);
    if (d.version == 0 || now != d.state) {
      d.state = now;
      if (d.key.empty()) d.key = c.Key();
      d.json = ControlJson(c);
      d.version = latest_ = ++serial;
      ++built;
    }
    // The pointer into drawn_ holds because the vector does not change size during this loop; a
    // later Reorder invalidates it, and shown_ is refilled after that.
    shown_.push_back({&c, &d});
  }
}

// Moves each known picture to its new place by control address, so a control that only moved keeps
// its JSON and version. at_ must keep the old positions until the new list is complete.
void FormPicture::Reorder(const std::vector<ui::Control*>& controls, std::uint64_t& serial) {
  std::vector<Drawn> next;
  next.reserve(controls.size());
  for (const ui::Control* c : controls) {
    const auto old = at_.find(c);
    next.push_back(old == at_.end() ? Drawn{c} : std::move(drawn_[old->second]));
  }
  drawn_.swap(next);
  at_.clear();
  for (std::size_t i = 0; i < drawn_.size(); ++i) at_[drawn_[i].control] = i;
  members_ = latest_ = ++serial;
}

// Drawn keeps pointers to these entries, which a std::map leaves in place when others are added.
FormPicture::Holder& FormPicture::HolderOf(const std::string& key) {
  auto at = containers_.find(key);
  if (at == containers_.end()) at = containers_.emplace(key, Holder{}).first;
  return at->second;
}

bool FormPicture::PageShows(ui::Form& form, const ui::Control& control, Drawn& drawn, int depth) {
  if (control.Container.empty() || depth > kDeepestContainer) return true;
  Holder* h = drawn.holder;
  if (h == nullptr || drawn.container != control.Container) {
    h = drawn.holder = &HolderOf(control.Container);
    drawn.container = control.Container;
  }
  // The first control to ask in a pass does the lookup and the climb; the others in that container
  // reuse the answer.
  if (h->pass != pass_) {
    // Taken as open before the climb, so that containers holding each other end it.
    *h = Holder{pass_, true, form.FindKey(control.Container)};
    if (h->control != nullptr) {
      const auto it = at_.find(h->control);
      h->open = h->control->Visible && (it == at_.end() || PageShows(form, *h->control, drawn_[it->second], depth + 1));
    }
  }
  if (!h->open) return false;
  // Checked per control and not stored in the Holder, because controls on different tabs share
  // one: with ListIndex 0, a control on tab 2 is hidden while one on tab 0 shows. A negative
  // ContainerTab skips the check.
  if (h->control != nullptr && h->control->Kind == ui::ControlKind::TabStrip && control.ContainerTab >= 0) {
    return control.ContainerTab == h->control->ListIndex();
  }
  return true;
}

}  // namespace qz::console
