#pragma once
// The headless model of a window: named controls and control arrays with the properties the
// node reads and writes, and the events a sysop's actions raise. The model is authoritative:
// the node's logic reads its properties back as state, and the console only draws it and
// reports what the sysop did through the User* calls (which tests call too).
//
// Events follow the classic form rules the windows were written for: setting a text box's
// Text raises its Change, setting a check box's Value or an option button's Value to 1 raises
// its Click, a new ListIndex raises Click, and a key typed into a text box passes KeyPress
// (which may change or cancel the key) before it lands.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/colors.h"
#include "ui/rich_text.h"

namespace qz::ui {

// Check box values.
inline constexpr int vbUnchecked = 0;
inline constexpr int vbChecked = 1;
inline constexpr int vbGrayed = 2;
// Form WindowState values.
inline constexpr int vbNormal = 0;
inline constexpr int vbMinimized = 1;
// Key codes KeyPress sees.
inline constexpr int vbKeyBack = 8;
inline constexpr int vbKeyReturn = 13;

enum class ControlKind : std::uint8_t {
  Label,
  TextBox,
  CheckBox,
  OptionButton,
  CommandButton,
  Frame,
  ListBox,
  ComboBox,
  TabStrip,     // List holds the tab captions, ListIndex the selected tab
  Menu,         // Container names the parent menu; none for the menu bar's own items
  PictureBox,
  ProgressBar,  // Min, Max, Value
  RichTextBox,  // its text and colours are Rich()
};

std::string_view KindName(ControlKind kind);

class Form;

class Control {
 public:
  Control(Form& form, ControlKind kind, std::string name, int index);

  ControlKind Kind;
  std::string Name;
  int Index;  // -1: not part of a control array

  // The frame, picture box or tab strip holding the control; empty: the form itself. Left
  // and Top count from the container's top left corner.
  std::string Container;
  int ContainerTab = -1;  // inside a tab strip: the page that shows it

  std::string Caption;
  std::string ToolTipText;
  std::uint32_t ForeColor = ColorWindowText;
  std::uint32_t BackColor = ColorDefault;
  bool Visible = true;
  bool Enabled = true;
  int Left = 0, Top = 0, Width = 0, Height = 0;  // twips
  std::vector<std::string> List;  // list box and combo box items; tab strip captions
  bool Checked = false;           // menu items
  bool MultiLine = false;         // text boxes
  bool Locked = false;            // text boxes: read only
  std::string PasswordChar;       // text boxes: shown instead of each character
  int Min = 0, Max = 100;         // progress bar
  // Every control is designed in the dialog font of its time unless its design names
  // another; the font fix-up of the window's load (FixFonts) replaces it.
  int FontSize = 8;
  std::string FontName = "MS Sans Serif";

  // "txtCall(3)", or "txtCall" outside an array.
  std::string Key() const;
  Form& Parent() const { return *form_; }

  const std::string& Text() const;
  // Raises Change when the text differs.
  void SetText(std::string_view text);
  int SelStart = 0;
  int SelLength = 0;

  int Value() const { return value_; }
  // Check box: raises Click when the value changes. Option button: a value of 1 clears the
  // other option buttons of the same container and raises Click when it was 0.
  void SetValue(int value);

  int ListIndex() const { return listIndex_; }
  // -1 selects nothing. Raises Click when the index changes.
  void SetListIndex(int index);
  int ListCount() const { return static_cast<int>(List.size()); }
  void AddItem(std::string item) { List.push_back(std::move(item)); }
  void ClearList();

  // The control takes the focus (LostFocus of the previous one, then its GotFocus).
  void SetFocus();

  RichText& Rich();
  const RichText& Rich() const;
  // A rich-text box that shows a pane kept elsewhere (the monitor outlives its form).
  void Attach(RichText& pane) { rich_ = &pane; }

 private:
  friend class Form;
  Form* form_;
  std::string text_;
  int value_ = 0;
  int listIndex_ = -1;
  std::unique_ptr<RichText> ownRich_;
  RichText* rich_ = nullptr;
};

// The event procedures of one control array (or single control); index is -1 outside an
// array, as the control's Index.
struct Handlers {
  std::function<void(int index)> Click;
  std::function<void(int index)> DblClick;
  std::function<void(int index)> Change;
  std::function<void(int index)> GotFocus;
  std::function<void(int index)> LostFocus;
  std::function<void(int index)> MouseDown;
  std::function<void(int index, int& KeyAscii)> KeyPress;
};

class Form {
 public:
  explicit Form(std::string name, std::string caption = {});
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string Name;
  std::string Caption;
  int Left = 0, Top = 0, Width = 4800, Height = 3600;  // twips, the outer size
  int WindowState = vbNormal;
  std::uint32_t BackColor = ColorDefault;
  bool Modal = false;

  bool Loaded() const { return loaded_; }
  bool Visible() const { return loaded_ && visible_; }
  // Loads the window when it is not loaded (its designed controls, then Form_Load, then
  // Form_Resize) and shows it.
  void Show();
  void Hide();
  // Form_QueryUnload may cancel; then Form_Unload, and the controls are gone. Handlers
  // running when this is called finish safely: the controls stay alive until the next event.
  void Unload();
  // Moves the window; a change of size raises Form_Resize while loaded.
  void Move(int left, int top, int width, int height);
  void Move(int left, int top) { Move(left, top, Width, Height); }

  // --- controls
  // Creates a designed control. An array element passes its index.
  Control& Add(ControlKind kind, std::string name, int index = -1);
  // The control; throws std::out_of_range when there is none, like a control array element
  // that was never loaded.
  Control& operator()(std::string_view name, int index = -1);
  const Control& operator()(std::string_view name, int index = -1) const;
  Control* Find(std::string_view name, int index = -1);
  const Control* Find(std::string_view name, int index = -1) const;
  Control* FindKey(std::string_view key);
  // A new element of a control array, a copy of its lowest element, hidden.
  Control& LoadControl(std::string_view name, int index);
  // The font fix-up that ends every window's load: each control (menu items have no font)
  // whose font is exactly "MS Sans Serif" becomes Tahoma of size 8. A control created
  // afterwards, while the window stays loaded, is made in the fixed font, as an element
  // loaded from a fixed template would be.
  void FixFonts();
  void UnloadControl(std::string_view name, int index);
  // The indexes of an array's elements, ascending.
  std::vector<int> Indexes(std::string_view name) const;
  // Every control in creation order (the order they are drawn in).
  std::vector<Control*> Controls() const;

  // The event procedures of a control array or single control.
  Handlers& On(std::string_view name);

  // --- what the sysop does (the console calls these; tests do too)
  // A click: focus first (a text box left raises LostFocus before the click lands), then a
  // check box toggles, an option button is selected, and Click is raised. Disabled or
  // hidden controls take no click.
  void UserClick(std::string_view name, int index = -1);
  void UserDblClick(std::string_view name, int index = -1);
  void UserFocus(std::string_view name, int index = -1);
  // A key typed into a text box: KeyPress, then the (possibly changed) key replaces the
  // selection; 0 cancels it, Backspace deletes, Return makes a line end in a multi-line box.
  void UserKeyPress(std::string_view name, int index, int key);
  // Each byte as a typed key (CR LF as one Return).
  void UserType(std::string_view name, int index, std::string_view text);
  // An edit that passes no key (paste, delete, cut): the box takes the new text.
  void UserEdit(std::string_view name, int index, std::string_view text, int selStart);
  void UserSelect(std::string_view name, int index, int listIndex);
  void UserSetSelection(std::string_view name, int index, int selStart, int selLength);
  void UserMove(int left, int top);
  void UserResize(int width, int height);
  void UserMinimise(bool minimised);
  void UserClose();

  // The control with the focus; empty when none.
  std::string FocusKey() const { return focus_; }

  // Brings controls that mirror state kept elsewhere up to date; the console calls it before
  // it draws the form.
  virtual void Paint() {}

  // Raised after a property change that the model cannot see (the console uses it to push
  // a fresh picture); optional.
  std::uint64_t Generation() const { return generation_; }
  void Touch() { ++generation_; }

 protected:
  // The designed controls, created at each load.
  virtual void Design() {}
  virtual void Form_Load() {}
  virtual void Form_Resize() {}
  virtual void Form_QueryUnload(int& Cancel, int UnloadMode) { (void)Cancel, (void)UnloadMode; }
  virtual void Form_Unload() {}

 private:
  friend class Control;

  class UserAction;

  // unloadMode: 0 the sysop's close box, 1 code.
  void UnloadAs(int unloadMode);
  void Raise(std::function<void(int)> Handlers::*event, const Control& control);
  void RaiseKeyPress(const Control& control, int& key);
  void FocusTo(const std::string& key);
  void ClearOptionSiblings(const Control& chosen);
  Control* Typable(std::string_view name, int index);
  // The text a user edit leaves, with the caret after it; raises Change.
  void ApplyEdit(Control& control, std::string text, int caret);

  bool loaded_ = false;
  bool visible_ = false;
  bool fontsFixed_ = false;  // since the load's font fix-up
  std::vector<std::unique_ptr<Control>> controls_;
  std::map<std::string, std::map<int, Control*>, std::less<>> byName_;
  std::map<std::string, Handlers, std::less<>> handlers_;
  std::vector<std::unique_ptr<Control>> retired_;
  std::string focus_;
  std::uint64_t generation_ = 0;
  int userDepth_ = 0;  // User* calls in progress; retired controls go when it is 0
};

// Puts a control into its container (empty: the form) at that place and size.
Control& PlaceIn(Control& c, std::string_view container, int left, int top, int width, int height);
// A control's place and size, in twips; the control back, for chaining.
Control& Place(Control& c, int left, int top, int width, int height);
// Creates a designed control in its container (a frame, or page `tab` of a tab strip).
Control& AddIn(Form& form, ControlKind kind, std::string name, int index, std::string_view container,
               int tab = -1);
// Creates a designed control in its container at that place and size.
Control& AddTo(Form& form, ControlKind kind, std::string name, int index, std::string_view container, int left,
               int top, int width, int height);

}  // namespace qz::ui
