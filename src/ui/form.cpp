/*
 * Keeps a window's controls and their state without drawing anything, and calls the bound handlers
 * when code or the sysop changes something. The controls are owned by controls_ in creation order,
 * while byName_ points to the same objects by name and index, so the two must change together. A
 * click or key first checks that the control can respond, then moves the focus and raises events,
 * looking the control up again after each step because a handler may have unloaded it. Unloaded
 * controls wait in retired_ until a later outermost action or Show frees them.
 */
#include "ui/form.h"

#include <algorithm>
#include <stdexcept>

namespace qz::ui {

namespace {

// Case and every letter count: "MS Sans Serif Bold" or "ms sans serif" keep their fonts.
void FixFont(Control& c) {
  // A control already in Tahoma or in another chosen font is left alone, so a second pass changes
  // nothing.
  if (c.Kind == ControlKind::Menu || c.FontName != "MS Sans Serif") return;
  c.FontName = "Tahoma";
  c.FontSize = 8;
}

// Clicking a kind that is not listed, such as a label or a menu item, leaves the focus where it
// was, so no LostFocus is raised.
bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::TextBox:
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
    case ControlKind::CommandButton:
    case ControlKind::ListBox:
    case ControlKind::ComboBox:
    case ControlKind::RichTextBox:
    case ControlKind::TabStrip:
      return true;
    default:
      return false;
  }
}

// FindKey takes this form apart again, so the two must change together. A negative index gives the
// bare name.
std::string KeyOf(std::string_view name, int index) {
  std::string key(name);
  if (index >= 0) key += "(" + std::to_string(index) + ")";
  return key;
}

}  // namespace

std::string_view KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label: return "Label";
    case ControlKind::TextBox: return "TextBox";
    case ControlKind::CheckBox: return "CheckBox";
    case ControlKind::OptionButton: return "OptionButton";
    case ControlKind::CommandButton: return "CommandButton";
    case ControlKind::Frame: return "Frame";
    case ControlKind::ListBox: return "ListBox";
    case ControlKind::ComboBox: return "ComboBox";
    case ControlKind::TabStrip: return "TabStrip";
    case ControlKind::Menu: return "Menu";
    case ControlKind::PictureBox: return "PictureBox";
    case ControlKind::ProgressBar: return "ProgressBar";
    case ControlKind::RichTextBox: return "RichTextBox";
  }
  // Reached only for a value outside the enumeration, since each named kind returns above.
  return "Label";
}

// ---------------------------------------------------------------------------------------
// Control

Control::Control(Form& form, ControlKind kind, std::string name, int index)
    : Kind(kind), Name(std::move(name)), Index(index), form_(&form) {
  if (kind == ControlKind::TextBox || kind == ControlKind::ListBox || kind == ControlKind::ComboBox) {
    BackColor = ColorWindowBackground;
  }
  if (kind == ControlKind::CommandButton) ForeColor = ColorButtonText;
  // rich_ is the pane in use and ownRich_ the one this control owns. Attach redirects only rich_,
  // so an attached pane is never freed here.
  if (kind == ControlKind::RichTextBox) {
    ownRich_ = std::make_unique<RichText>();
    rich_ = ownRich_.get();
    BackColor = ColorWhite;
  }
}

std::string Control::Key() const { return KeyOf(Name, Index); }

const std::string& Control::Text() const { return rich_ ? rich_->Text() : text_; }

void Control::SetText(std::string_view text) {
  // Stopping on equal text also ends the recursion when a Change handler writes the same text
  // back.
  if (Text() == text) return;
  if (rich_) {
    rich_->SetText(text);
  } else {
    text_.assign(text);
  }
  // The selection is reset before Change is raised, so a handler that places the caret keeps its
  // choice.
  SelStart = 0;
  SelLength = 0;
  form_->Touch();
  form_->Raise(&Handlers::Change, *this);
}

void Control::SetValue(int value) {
  if (Kind == ControlKind::OptionButton) {
    // An option button holds only 0 or 1, so 5 is stored as 1. Going back to 0 raises no Click.
    const int on = value != 0 ? 1 : 0;
    if (on == value_) return;
    value_ = on;
    form_->Touch();
    if (on) {
      // The siblings are cleared before Click, so the handler finds just one button of the group
      // set.
      form_->ClearOptionSiblings(*this);
      form_->Raise(&Handlers::Click, *this);
    }
    return;
  }
  if (value == value_) return;
  value_ = value;
  form_->Touch();
  // Other kinds, such as a progress bar, take the value without an event.
  if (Kind == ControlKind::CheckBox) form_->Raise(&Handlers::Click, *this);
}

void Control::SetListIndex(int index) {
  // With three items the valid indexes are -1 to 2; 3 throws before anything has changed.
  if (index < -1 || index >= ListCount()) throw std::out_of_range("Invalid property value");
  if (index == listIndex_) return;
  listIndex_ = index;
  // The text is written directly and not through SetText, so choosing an item raises Click but no
  // Change.
  if (Kind == ControlKind::ComboBox) text_ = index >= 0 ? List[static_cast<std::size_t>(index)] : std::string();
  form_->Touch();
  form_->Raise(&Handlers::Click, *this);
}

// The index has to go back to -1 with the items, or it would point past the empty list. No Click
// is raised.
void Control::ClearList() {
  List.clear();
  listIndex_ = -1;
  form_->Touch();
}

void Control::SetFocus() { form_->FocusTo(Key()); }

RichText& Control::Rich() {
  if (!rich_) throw std::logic_error("not a rich-text box: " + Key());
  return *rich_;
}

const RichText& Control::Rich() const {
  if (!rich_) throw std::logic_error("not a rich-text box: " + Key());
  return *rich_;
}

// ---------------------------------------------------------------------------------------
// Form

// Marks a sysop's action. Controls unloaded by an earlier action are freed at the start of
// the next outermost one, never while a handler that may still hold them runs.
class Form::UserAction {
 public:
  explicit UserAction(Form& form) : form_(form) {
    // Only the outermost action frees: UserType raises the depth to 1 and each UserKeyPress inside
    // it to 2, so a control unloaded by the first key outlives the whole text.
    if (form_.userDepth_++ == 0) form_.retired_.clear();
  }
  ~UserAction() { --form_.userDepth_; }
  UserAction(const UserAction&) = delete;
  UserAction& operator=(const UserAction&) = delete;

 private:
  Form& form_;
};

Form::Form(std::string name, std::string caption) : Name(std::move(name)), Caption(std::move(caption)) {}

Form::~Form() = default;

void Form::Show() {
  // Inside an action a handler further up the stack may still hold a retired control, so the list
  // is left alone then.
  if (userDepth_ == 0) retired_.clear();
  if (!loaded_) {
    // Set before the load runs, so that Form_Load can call Unload, which does nothing on a window
    // that isn't loaded, and Move there raises Form_Resize.
    loaded_ = true;
    Touch();
    Design();
    Form_Load();
    if (!loaded_) return;  // the load unloaded the window again
    visible_ = true;
    Form_Resize();
    return;
  }
  visible_ = true;
  Touch();
}

// The controls and their values stay, so the next Show only makes the window visible and doesn't
// run Form_Load again.
void Form::Hide() {
  visible_ = false;
  Touch();
}

void Form::Unload() { UnloadAs(1); }

void Form::UnloadAs(int unloadMode) {
  if (!loaded_) return;
  int cancel = 0;
  Form_QueryUnload(cancel, unloadMode);
  if (cancel != 0) return;
  // Runs while the controls are still in place, so an override can read their last values. The
  // handlers in handlers_ are not dropped, so they still apply by name after the next load.
  Form_Unload();
  loaded_ = false;
  visible_ = false;
  // Ownership moves to retired_ and the objects stay at their addresses, so a handler that called
  // Unload can still use its control.
  for (auto& control : controls_) retired_.push_back(std::move(control));
  controls_.clear();
  byName_.clear();
  focus_.clear();
  // The next load designs its controls in their original fonts until FixFonts runs again.
  fontsFixed_ = false;
  WindowState = vbNormal;
  Touch();
}

void Form::Move(int left, int top, int width, int height) {
  // Compared before the fields are overwritten. A move that keeps the size raises no Form_Resize.
  const bool resized = width != Width || height != Height;
  Left = left;
  Top = top;
  Width = width;
  Height = height;
  Touch();
  if (resized && loaded_) Form_Resize();
}

Control& Form::Add(ControlKind kind, std::string name, int index) {
  if (Find(name, index) != nullptr) throw std::logic_error("control exists: " + KeyOf(name, index));
  // The name is copied, not moved, because it is needed again as the map key below.
  auto control = std::make_unique<Control>(*this, kind, name, index);
  Control& made = *control;
  if (fontsFixed_) FixFont(made);
  // The raw pointer stays valid when controls_ grows, since only the owning pointers move and not
  // the controls.
  byName_[name][index] = &made;
  controls_.push_back(std::move(control));
  Touch();
  return made;
}

void Form::FixFonts() {
  for (const auto& control : controls_) FixFont(*control);
  fontsFixed_ = true;
  Touch();
}

// Writes the fields without calling Touch, so on a window already shown the caller must do that
// for Generation to change.
Control& Place(Control& c, int left, int top, int width, int height) {
  c.Left = left;
  c.Top = top;
  c.Width = width;
  c.Height = height;
  return c;
}

Control& AddIn(Form& form, ControlKind kind, std::string name, int index, std::string_view container,
               int tab) {
  Control& c = form.Add(kind, std::move(name), index);
  c.Container = container;
  c.ContainerTab = tab;
  return c;
}

Control& Form::operator()(std::string_view name, int index) {
  Control* c = Find(name, index);
  if (c == nullptr) throw std::out_of_range("Control array element '" + KeyOf(name, index) + "' doesn't exist");
  return *c;
}

const Control& Form::operator()(std::string_view name, int index) const {
  const Control* c = Find(name, index);
  if (c == nullptr) throw std::out_of_range("Control array element '" + KeyOf(name, index) + "' doesn't exist");
  return *c;
}

Control* Form::Find(std::string_view name, int index) {
  // The maps compare with std::less<>, so a string_view is looked up without building a string.
  auto array = byName_.find(name);
  if (array == byName_.end()) return nullptr;
  auto element = array->second.find(index);
  return element == array->second.end() ? nullptr : element->second;
}

const Control* Form::Find(std::string_view name, int index) const {
  // The cast only shares the lookup, which changes nothing in the form.
  return const_cast<Form*>(this)->Find(name, index);
}

// Turns a key back into a control: "txtCall(3)" splits at position 7 into the name "txtCall" and
// index 3. A key without parentheses is a single control with index -1, and a character that isn't
// a digit gives null.
Control* Form::FindKey(std::string_view key) {
  const auto open = key.find('(');
  if (open == std::string_view::npos || key.back() != ')') return Find(key, -1);
  int index = 0;
  for (std::size_t i = open + 1; i + 1 < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return nullptr;
    index = index * 10 + (key[i] - '0');
    // Testing after each digit keeps the index small: it is at most 1000000 before the next step,
    // so the product can't overflow an int.
    if (index > 1000000) return nullptr;
  }
  return Find(key.substr(0, open), index);
}

Control& Form::LoadControl(std::string_view name, int index) {
  auto array = byName_.find(name);
  if (array == byName_.end() || array->second.empty()) {
    throw std::out_of_range("no control array " + std::string(name));
  }
  if (array->second.count(index) != 0) throw std::logic_error("Object already loaded: " + KeyOf(name, index));
  // The inner map is ordered by index, so this is the lowest element: with 0 and 3 loaded, a new 1
  // copies 0. An array whose elements have all been unloaded can't grow again, for lack of a
  // model.
  const Control& model = *array->second.begin()->second;
  auto control = std::make_unique<Control>(*this, model.Kind, model.Name, index);
  Control& made = *control;
  made.Container = model.Container;
  made.ContainerTab = model.ContainerTab;
  made.Caption = model.Caption;
  made.ToolTipText = model.ToolTipText;
  made.ForeColor = model.ForeColor;
  made.BackColor = model.BackColor;
  // Hidden so that the caller can place and fill it before it shows.
  made.Visible = false;
  made.Enabled = model.Enabled;
  made.Left = model.Left;
  made.Top = model.Top;
  made.Width = model.Width;
  made.Height = model.Height;
  made.List = model.List;
  made.Checked = model.Checked;
  made.MultiLine = model.MultiLine;
  made.Locked = model.Locked;
  made.PasswordChar = model.PasswordChar;
  made.Min = model.Min;
  made.Max = model.Max;
  made.FontSize = model.FontSize;
  made.FontName = model.FontName;
  // The private values are copied directly, so loading an element raises neither Change nor Click.
  // The list was copied above, so the index fits it.
  made.text_ = model.text_;
  made.value_ = model.value_;
  made.listIndex_ = model.listIndex_;
  array->second[index] = &made;
  controls_.push_back(std::move(control));
  Touch();
  return made;
}

void Form::UnloadControl(std::string_view name, int index) {
  Control* c = Find(name, index);
  if (c == nullptr) return;
  // The focus is dropped without LostFocus, and the key must not linger, or a later control of the
  // same name would seem to have the focus.
  if (focus_ == c->Key()) focus_.clear();
  auto array = byName_.find(name);
  array->second.erase(index);
  if (array->second.empty()) byName_.erase(array);
  auto it = std::find_if(controls_.begin(), controls_.end(), [c](const auto& p) { return p.get() == c; });
  // The pointer is moved out first, so the erase removes an empty slot and the control lives on
  // for a handler still using it.
  retired_.push_back(std::move(*it));
  controls_.erase(it);
  Touch();
}

// The result is a copy, so callers may load or unload elements while they loop over it. An unknown
// name gives an empty list.
std::vector<int> Form::Indexes(std::string_view name) const {
  std::vector<int> out;
  auto array = byName_.find(name);
  if (array == byName_.end()) return out;
  for (const auto& [index, control] : array->second) out.push_back(index);
  return out;
}

std::vector<Control*> Form::Controls() const {
  std::vector<Control*> out;
  out.reserve(controls_.size());
  for (const auto& c : controls_) out.push_back(c.get());
  return out;
}

// Creates an empty entry on first use, so handlers can be bound before the control exists. The
// entry belongs to the name, and all elements of an array share it; the reference stays valid as
// more names are added.
Handlers& Form::On(std::string_view name) {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) it = handlers_.emplace(std::string(name), Handlers{}).first;
  return it->second;
}

// The member pointer picks the event, so one function serves every event that takes only an index.
// An unbound event is skipped quietly.
void Form::Raise(std::function<void(int)> Handlers::*event, const Control& control) {
  auto it = handlers_.find(control.Name);
  if (it == handlers_.end() || !(it->second.*event)) return;
  // A copy: the handler may unload the control it was raised for, or re-bind itself.
  const std::function<void(int)> handler = it->second.*event;
  handler(control.Index);
}

void Form::RaiseKeyPress(const Control& control, int& key) {
  auto it = handlers_.find(control.Name);
  if (it == handlers_.end() || !it->second.KeyPress) return;
  const auto handler = it->second.KeyPress;
  // The key goes by reference, so the caller sees what the handler made of it; 0 cancels it.
  handler(control.Index, key);
}

void Form::FocusTo(const std::string& key) {
  if (key == focus_) return;
  const std::string previous = focus_;
  // The new focus is stored before LostFocus, so that handler already sees where the focus is
  // going and a SetFocus it makes is noticed by the check below.
  focus_ = key;
  Touch();
  // The old control is looked up by key, so one that has been unloaded meanwhile gets no event.
  if (Control* old = FindKey(previous)) Raise(&Handlers::LostFocus, *old);
  if (focus_ != key) return;  // LostFocus moved the focus elsewhere
  if (Control* now = FindKey(key)) Raise(&Handlers::GotFocus, *now);
}

void Form::ClearOptionSiblings(const Control& chosen) {
  for (const auto& c : controls_) {
    if (c.get() == &chosen || c->Kind != ControlKind::OptionButton) continue;
    // Buttons form a group by container and tab page, so those in two frames don't affect each
    // other. The value is cleared directly, without an event.
    if (c->Container != chosen.Container || c->ContainerTab != chosen.ContainerTab) continue;
    c->value_ = 0;
  }
}

void Form::UserClick(std::string_view name, int index) {
  UserAction action(*this);
  Control* c = Find(name, index);
  if (c == nullptr || !c->Visible || !c->Enabled || !Visible()) return;
  if (TakesFocus(c->Kind)) {
    FocusTo(c->Key());
    // LostFocus or GotFocus may have unloaded the control, so the pointer from before is not used
    // again.
    c = Find(name, index);
    if (c == nullptr) return;
  }
  // The button goes down before the click lands.
  Raise(&Handlers::MouseDown, *c);
  c = Find(name, index);
  if (c == nullptr) return;
  switch (c->Kind) {
    case ControlKind::CheckBox:
      // A grayed box becomes checked, as only vbChecked turns to unchecked. SetValue raises the
      // Click.
      c->SetValue(c->Value() == vbChecked ? vbUnchecked : vbChecked);
      return;
    case ControlKind::OptionButton:
      if (c->Value() == 0) {
        c->SetValue(1);
      } else {
        // SetValue(1) would return early on a button that is already selected, so its Click is
        // raised here.
        Raise(&Handlers::Click, *c);
      }
      return;
    default:
      Raise(&Handlers::Click, *c);
  }
}

void Form::UserDblClick(std::string_view name, int index) {
  UserAction action(*this);
  Control* c = Find(name, index);
  if (c == nullptr || !c->Visible || !c->Enabled || !Visible()) return;
  Raise(&Handlers::DblClick, *c);
}

void Form::UserFocus(std::string_view name, int index) {
  UserAction action(*this);
  // An empty name takes the focus away from the form's controls, which raises LostFocus on the
  // last one.
  if (name.empty()) {
    FocusTo({});
    return;
  }
  Control* c = Find(name, index);
  if (c == nullptr || !c->Visible || !c->Enabled || !TakesFocus(c->Kind)) return;
  FocusTo(c->Key());
}

// A locked box passes this test, because it can still take the focus, a selection and KeyPress;
// the callers that change text check Locked themselves.
Control* Form::Typable(std::string_view name, int index) {
  Control* c = Find(name, index);
  if (c == nullptr || !c->Visible || !c->Enabled || !Visible()) return nullptr;
  if (c->Kind != ControlKind::TextBox && c->Kind != ControlKind::ComboBox && c->Kind != ControlKind::RichTextBox) {
    return nullptr;
  }
  return c;
}

void Form::ApplyEdit(Control& control, std::string text, int caret) {
  caret = std::clamp(caret, 0, static_cast<int>(text.size()));
  if (control.rich_) {
    control.rich_->SetText(text);
    control.rich_->SetSelStart(caret);
  } else {
    // An edit that leaves the same text, such as Backspace at the very start, only moves the caret
    // and raises no Change.
    if (control.text_ == text) {
      control.SelStart = caret;
      control.SelLength = 0;
      return;
    }
    control.text_ = std::move(text);
  }
  control.SelStart = caret;
  control.SelLength = 0;
  Touch();
  Raise(&Handlers::Change, control);
}

void Form::UserKeyPress(std::string_view name, int index, int key) {
  UserAction action(*this);
  Control* c = Typable(name, index);
  if (c == nullptr) return;
  FocusTo(c->Key());
  if ((c = Typable(name, index)) == nullptr) return;
  RaiseKeyPress(*c, key);
  if ((c = Typable(name, index)) == nullptr) return;
  // Tested after KeyPress, so the handler of a locked box still sees the key. What passes fits
  // into one byte.
  if (key <= 0 || key > 255 || c->Locked) return;

  std::string text = c->Text();
  const int size = static_cast<int>(text.size());
  // The selection fields can be set from outside without a check, so they are fitted to the text
  // first: with 6 characters, start 4 and length 5 become 4 and 2.
  int start = std::clamp(c->rich_ ? c->rich_->SelStart() : c->SelStart, 0, size);
  int length = std::clamp(c->rich_ ? c->rich_->SelLength() : c->SelLength, 0, size - start);
  if (key == vbKeyBack) {
    if (length == 0 && start > 0) {
      // A line end goes as a whole.
      length = start >= 2 && text.compare(static_cast<std::size_t>(start - 2), 2, "\r\n") == 0 ? 2 : 1;
      start -= length;
    }
    text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
    ApplyEdit(*c, std::move(text), start);
    return;
  }
  std::string typed;
  if (key == vbKeyReturn) {
    // A single-line box drops Return, but only after its KeyPress handler had the chance to act on
    // it.
    if (!c->MultiLine) return;
    typed = "\r\n";
  } else {
    typed.assign(1, static_cast<char>(key));
  }
  // Typing X in "abcd" with start 1 and length 2 gives "aXd" and puts the caret at 2.
  text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(length), typed);
  ApplyEdit(*c, std::move(text), start + static_cast<int>(typed.size()));
}

void Form::UserType(std::string_view name, int index, std::string_view text) {
  UserAction action(*this);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      UserKeyPress(name, index, vbKeyReturn);
      ++i;
    } else if (text[i] == '\n' || text[i] == '\r') {
      UserKeyPress(name, index, vbKeyReturn);
    } else {
      // Without the unsigned cast a byte such as 0xE9 could become negative where char is signed,
      // and UserKeyPress would drop it as a cancelled key.
      UserKeyPress(name, index, static_cast<unsigned char>(text[i]));
    }
  }
}

void Form::UserEdit(std::string_view name, int index, std::string_view text, int selStart) {
  UserAction action(*this);
  Control* c = Typable(name, index);
  if (c == nullptr || c->Locked) return;
  FocusTo(c->Key());
  // The focus change may have hidden, disabled or unloaded the box, so it must qualify again
  // before it takes the text.
  if ((c = Typable(name, index)) == nullptr) return;
  ApplyEdit(*c, std::string(text), selStart);
}

void Form::UserSelect(std::string_view name, int index, int listIndex) {
  UserAction action(*this);
  Control* c = Find(name, index);
  if (c == nullptr || !c->Visible || !c->Enabled || !Visible()) return;
  if (c->Kind != ControlKind::ListBox && c->Kind != ControlKind::ComboBox && c->Kind != ControlKind::TabStrip) return;
  // An index outside the list is ignored here, while SetListIndex would throw for it.
  if (listIndex < -1 || listIndex >= c->ListCount()) return;
  FocusTo(c->Key());
  if ((c = Find(name, index)) == nullptr) return;
  c->SetListIndex(listIndex);
}

void Form::UserSetSelection(std::string_view name, int index, int selStart, int selLength) {
  UserAction action(*this);
  Control* c = Typable(name, index);
  if (c == nullptr) return;
  if (c->rich_) {
    c->rich_->SetSelStart(selStart);
    c->rich_->SetSelLength(selLength);
    return;
  }
  const int size = static_cast<int>(c->text_.size());
  // The start is clamped first because the length depends on it: in 6 characters, 4 and 10 become
  // 4 and 2. No event is raised.
  c->SelStart = std::clamp(selStart, 0, size);
  c->SelLength = std::clamp(selLength, 0, size - c->SelStart);
}

void Form::UserMove(int left, int top) {
  UserAction action(*this);
  if (!Visible()) return;
  Move(left, top);
}

void Form::UserResize(int width, int height) {
  UserAction action(*this);
  if (!Visible()) return;
  // Negative sizes become 0, and Move raises Form_Resize only if the size really changes.
  Move(Left, Top, std::max(width, 0), std::max(height, 0));
}

void Form::UserMinimise(bool minimised) {
  UserAction action(*this);
  if (!Visible()) return;
  const int state = minimised ? vbMinimized : vbNormal;
  if (state == WindowState) return;
  // The state is set before Form_Resize, so an override can tell minimising from restoring.
  WindowState = state;
  Touch();
  Form_Resize();
}

void Form::UserClose() {
  UserAction action(*this);
  // The action opened above has already freed older controls, so the ones this close retires stay
  // until a later action or Show.
  UnloadAs(0);
}

Control& PlaceIn(Control& c, std::string_view container, int left, int top, int width, int height) {
  c.Container = container;
  c.Left = left;
  c.Top = top;
  c.Width = width;
  c.Height = height;
  return c;
}

Control& AddTo(Form& form, ControlKind kind, std::string name, int index, std::string_view container, int left,
               int top, int width, int height) {
  // The tab page stays at its default of -1; a control for a page goes through AddIn.
  return PlaceIn(form.Add(kind, std::move(name), index), container, left, top, width, height);
}

}  // namespace qz::ui
