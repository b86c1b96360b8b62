#include "spots/spot_lines.h"

#include "core/numbers.h"

namespace qz::spots {

namespace {

void AppendField(std::string& out, std::string_view field) {
  for (char c : field) out.push_back(c == '^' || c == '\r' || c == '\n' ? ' ' : c);
}

// The text's value with exactly `decimals` decimals. One rounding, half away from zero on
// the first dropped digit, on the decimal digits the text holds (FormatDecimal reads the
// value back at 15 significant digits, more than any frequency text carries). Rounding the
// node's four-decimal Freq instead would round twice: "9034.84499" would become 9034.8450
// and then 9034.85.
std::string Rounded(std::string_view text, int decimals) {
  std::string out = core::FormatDecimal(core::Val(text), decimals);
  std::size_t point = out.find('.');
  if (point == std::string::npos) {
    point = out.size();
    out.push_back('.');
  }
  // FormatDecimal leaves off trailing zeros; the columns of the "DX de" lines need them.
  out.append(point + 1 + static_cast<std::size_t>(decimals) - out.size(), '0');
  return out;
}

}  // namespace

void AppendJoined(std::string& out, std::span<const std::string> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out.push_back('^');
    AppendField(out, fields[i]);
  }
}

std::string JoinFields(std::span<const std::string> fields) {
  std::string out;
  std::size_t size = fields.size();
  for (const std::string& f : fields) size += f.size();
  out.reserve(size);
  AppendJoined(out, fields);
  return out;
}

std::string RecordFrequencyText(std::string_view spotFreqText) {
  std::string text(spotFreqText);
  if (text.ends_with(".00")) text.pop_back();
  return text;
}

FrequencyTexts MakeFrequencyTexts(std::string& freqText) {
  if (freqText.find('.') == std::string::npos) freqText += ".0";
  const std::size_t decimals = freqText.size() - freqText.find('.') - 1;
  FrequencyTexts t;
  if (decimals == 0) {
    t.T1 = freqText + "0";
    t.T2 = t.T1 + "0";
  } else if (decimals == 1) {
    t.T1 = freqText;
    t.T2 = freqText + "0";
  } else {
    t.T1 = Rounded(freqText, 1);
    t.T2 = decimals == 2 ? freqText : Rounded(freqText, 2);
  }
  return t;
}

void BuildRecordLines(SpotRecord& record, std::int32_t spotFlags, std::string_view sentenceTime,
                      std::string_view spotterAsReceived, std::string& spotFileLine,
                      std::string& qz11Line) {
  record[21] = std::to_string(spotFlags);
  spotFileLine.clear();
  AppendJoined(spotFileLine, record);

  record[4] = std::string(sentenceTime.substr(0, 4));
  record[6] = std::string(spotterAsReceived);
  record[24] = std::string(kCrLf);
  qz11Line.clear();
  AppendJoined(qz11Line, std::span<const std::string>(record.data(), kQz11Fields - 1));
  qz11Line += '^';
  qz11Line += kCrLf;
}

void WriteAt(std::string& line, int column, std::string_view text) {
  if (column < 1 || column > static_cast<int>(line.size())) return;
  const std::size_t at = static_cast<std::size_t>(column - 1);
  line.replace(at, std::min(text.size(), line.size() - at), text.substr(0, line.size() - at));
}

void BuildDxDeLines(std::string_view spotter, std::string_view t1, std::string_view t2,
                    std::string_view dxCall, std::string_view comment, std::string& dxDeLine1,
                    std::string& dxDeLine2) {
  const int c = 7 + static_cast<int>(spotter.size());
  const int l1 = static_cast<int>(t1.size());
  const int l2 = static_cast<int>(t2.size());
  // Line 1 aligns on the length of T2, so that T1 ends in column 24 whenever T2 is the
  // longer by its extra decimal.
  const int p1 = c + l1 < 25 ? 26 - l2 : 2 * c + l1 - 24;
  const int p2 = c + l2 < 25 ? 25 - l2 : 2 * c + l2 - 24;

  auto build = [&](std::string& line, std::string_view freq, int p) {
    line.assign("DX de ");
    line.resize(kDxDeColumns, ' ');
    WriteAt(line, 7, spotter);
    WriteAt(line, c, ":");
    WriteAt(line, p, freq);
    const int q = p + static_cast<int>(freq.size()) + 2;
    WriteAt(line, q, dxCall);
    const int after = q + static_cast<int>(dxCall.size()) + 2;
    WriteAt(line, after < 41 ? 40 : after, comment);
  };
  build(dxDeLine1, t1, p1);
  build(dxDeLine2, t2, p2);
}

void BuildNodeLines(bool lastHop, bool isPc61, std::vector<std::string>& pc11Fields,
                    std::vector<std::string>& pc61Fields, std::string_view t1, std::string& pc11Line,
                    std::string& pc61Line, std::string& pc61AddrLine) {
  pc11Line.clear();
  pc61Line.clear();
  pc61AddrLine.clear();
  if (lastHop) return;

  if (pc11Fields.size() > 1) {
    pc11Fields[0] = "PC11";
    pc11Fields[1] = std::string(t1);
  }
  AppendJoined(pc11Line, pc11Fields);
  pc11Line += kCrLf;
  if (!isPc61) {
    pc61Line = pc11Line;
    return;
  }

  if (pc61Fields.size() > 5 && pc61Fields[5].empty()) pc61Fields[5] = " ";
  if (pc61Fields.size() == 11) {
    AppendJoined(pc61AddrLine, pc61Fields);
    pc61Fields[8] = pc61Fields[9];
    pc61Fields[9] = pc61Fields[10];
    pc61Fields.resize(10);
  }
  AppendJoined(pc61Line, pc61Fields);
  pc61Line += kCrLf;
}

}  // namespace qz::spots
