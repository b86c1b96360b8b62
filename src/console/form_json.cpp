// The page's view of the node's windows: forms as JSON, and the text conversion at that
// boundary (cp1252 inside the node, UTF-8 on the wire).
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "console/console.h"
#include "ui/form.h"

namespace qz::console {

namespace {

// The code points of cp1252's bytes 0x80 to 0x9F. The five bytes the code page leaves
// undefined keep their own value, so every byte maps to a character and back.
constexpr std::array<char32_t, 32> kHigh{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Appends one code point as one to three bytes. Three are enough because the callers pass nothing
// above 0x2122, the largest entry of kHigh; 0x20AC, for example, comes out as E2 82 AC.
void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Searches kHigh for the code point and turns its index back into a byte: 0x2122 sits at index 25
// and gives 0x99. A character the code page lacks becomes '?', so the conversion into the node can
// lose text.
char ToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

std::string_view SystemColourCss(std::uint32_t index) {
  switch (index) {
    case 0x05: return "#ffffff";  // window background
    case 0x08: return "#000000";  // window text
    case 0x0F: return "#f0f0f0";  // button face
    case 0x12: return "#000000";  // button text
    case 0x0D: return "#0078d7";  // highlight
    case 0x0E: return "#ffffff";  // highlight text
    case 0x11: return "#6d6d6d";  // grey text
    case 0x18: return "#ffffe1";  // tool tip background
    default: return "#f0f0f0";
  }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (b < 0xA0) {
      PutUtf8(out, kHigh[b - 0x80]);
    } else {
      // From 0xA0 up a cp1252 byte equals its code point, so no table is needed: 0xE9 becomes C3
      // A9.
      PutUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // A byte that cannot start a sequence, or a sequence that runs past the end, costs one '?'.
    // The bound keeps the continuation loop below inside the text: for a lone C3, i + 1 reaches
    // the size of 1 and stops here. With no extra bytes the limit is one higher, so that a final
    // ASCII character passes.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
      out.push_back('?');
      ++i;
      continue;
    }
    // Drops the length bits of the lead byte; the loop then adds six bits a step, so E2 82 AC goes
    // 0x2, 0x82, 0x20AC.
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      // Steps over the lead byte only, so that the byte that broke the sequence is read again in
      // its own right: C3 41 gives "?A".
      ++i;
      continue;
    }
    out.push_back(ToCp1252(cp));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string CssColour(std::uint32_t colour) {
  // The top bit marks a system colour, whose index is in the low byte: 0x80000005 gives "#ffffff".
  if ((colour & 0x80000000u) != 0) return std::string(SystemColourCss(colour & 0xFF));
  char text[8];
  // Red is in the low byte, so 0x0000FF gives "#ff0000". Seven characters and the terminator fill
  // the buffer exactly.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return text;
}

// Writes the properties common to all kinds, then those of the control's own kind. A property
// added here must also go into StateOf and ControlState in the form picture, or a change to it
// alone will not cause a new description. The control's texts pass through Cp1252ToUtf8 because
// dump() throws on a string that is not valid UTF-8.
std::string ControlJson(const ui::Control& control) {
  using nlohmann::json;
  const ui::Control* c = &control;
  json j{
      {"key", Cp1252ToUtf8(c->Key())},
      {"name", Cp1252ToUtf8(c->Name)},
      {"index", c->Index},
      {"kind", ui::KindName(c->Kind)},
      {"container", Cp1252ToUtf8(c->Container)},
      {"tab", c->ContainerTab},
      {"caption", Cp1252ToUtf8(c->Caption)},
      {"tip", Cp1252ToUtf8(c->ToolTipText)},
      {"fore", CssColour(c->ForeColor)},
      {"back", CssColour(c->BackColor)},
      {"visible", c->Visible},
      {"enabled", c->Enabled},
      {"left", c->Left},
      {"top", c->Top},
      {"width", c->Width},
      {"height", c->Height},
      {"fontSize", c->FontSize},
      {"fontName", Cp1252ToUtf8(c->FontName)},
  };
  switch (c->Kind) {
    case ui::ControlKind::TextBox:
    case ui::ControlKind::ComboBox:
      j["text"] = Cp1252ToUtf8(c->Text());
      j["selStart"] = c->SelStart;
      j["selLength"] = c->SelLength;
      j["multiLine"] = c->MultiLine;
      j["locked"] = c->Locked;
      j["password"] = !c->PasswordChar.empty();
      if (c->Kind == ui::ControlKind::ComboBox) j["listIndex"] = c->ListIndex();
      break;
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::OptionButton:
      j["value"] = c->Value();
      break;
    case ui::ControlKind::ProgressBar:
      j["value"] = c->Value();
      j["min"] = c->Min;
      j["max"] = c->Max;
      break;
    case ui::ControlKind::Menu:
      j["checked"] = c->Checked;
      break;
    case ui::ControlKind::ListBox:
    case ui::ControlKind::TabStrip:
      j["listIndex"] = c->ListIndex();
      break;
    default:
      break;
  }
  if (c->Kind == ui::ControlKind::ListBox || c->Kind == ui::ControlKind::ComboBox ||
      c->Kind == ui::ControlKind::TabStrip) {
    // Made as an array from the start, so that an empty List gives [] and not null.
    json list = json::array();
    for (const std::string& item : c->List) list.push_back(Cp1252ToUtf8(item));
    j["list"] = std::move(list);
  }
  return j.dump();
}

std::string FormHeadJson(const ui::Form& form) {
  using nlohmann::json;
  const json f{
      {"name", form.Name},
      {"caption", Cp1252ToUtf8(form.Caption)},
      {"left", form.Left},
      {"top", form.Top},
      {"width", form.Width},
      {"height", form.Height},
      {"windowState", form.WindowState},
      {"back", CssColour(form.BackColor)},
  };
  std::string head = f.dump();
  // The compact dump ends in '}', which gives way to a comma so that the caller can append more
  // members and close the object. The object must keep at least one member, or the result would be
  // "{,".
  head.back() = ',';
  return head;
}

}  // namespace qz::console
