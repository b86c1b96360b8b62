// The announcement and bulletin rings and their files. Every accepted item is written
// twice: one line appended to its day (announcements) or month (WWV, WCY) file, which the
// next start reads back, and one slot of its ring, which the history commands and the
// dupe tests read.
#include <algorithm>
#include <stdexcept>

#include "app/node.h"
#include "bulletins/bulletins.h"

namespace qz::bulletins {

namespace {

// Both cuts and pads, so the result is exactly width characters: at width 7, "ALL" gains four
// blanks and a nine-character text loses its last two.
std::string FixedWidth(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// One slot more than the capacity, and at least two. The capacity is raised to 1 before the cast,
// so zero or a negative setting gives two slots instead of a huge unsigned size.
void SizeRing(RingTexts& records, int capacity) { records.Assign(static_cast<std::size_t>(std::max(capacity, 1)) + 1); }

// at() returns a reference, so it needs a lasting empty string to hand out for slots whose page
// has not been allocated.
const std::string kNeverWritten;

}  // namespace

// Empty texts are skipped because operator[] would allocate a page just to hold them; such slots
// read as empty anyway.
RingTexts::RingTexts(std::vector<std::string> texts) {
  Assign(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i].empty()) (*this)[i] = std::move(texts[i]);
  }
}

// Drops every stored text. The page count is rounded up, so kPage + 1 slots need two pages, but
// each page stays empty until a slot in it is first written.
void RingTexts::Assign(std::size_t size) {
  pages_.clear();
  pages_.shrink_to_fit();
  pages_.resize((size + kPage - 1) / kPage);
  size_ = size;
}

const std::string& RingTexts::at(std::size_t i) const {
  if (i >= size_) throw std::out_of_range("Subscript out of range");
  const std::vector<std::string>& page = pages_[i / kPage];
  return page.empty() ? kNeverWritten : page[i % kPage];
}

// Allocates the page on first access, even if the caller only reads; at() is the way to read
// without that cost.
std::string& RingTexts::operator[](std::size_t i) {
  if (i >= size_) throw std::out_of_range("Subscript out of range");
  std::vector<std::string>& page = pages_[i / kPage];
  // The last page gets only the slots left from its first index up to size_, so it may be shorter
  // than kPage.
  if (page.empty()) page.resize(std::min(kPage, size_ - i / kPage * kPage));
  return page[i % kPage];
}

// A page that was never allocated is already empty, so clearing a slot there allocates nothing.
void RingTexts::Clear(std::size_t i) {
  if (i >= size_) throw std::out_of_range("Subscript out of range");
  std::vector<std::string>& page = pages_[i / kPage];
  if (!page.empty()) page[i % kPage].clear();
}

std::string AnnRecord::AddresseeField(std::string_view to) {
  return FixedWidth(to == "*" ? std::string_view("ALL") : to, 7);
}

// The colon goes on before the padding, so it stands directly after the call: K1ABC becomes
// "K1ABC:" and four blanks.
std::string AnnRecord::AnnouncerField(std::string_view call) {
  return FixedWidth(std::string(core::RemoveSsid(call)) + ":", 10);
}

// Gives thirteen fields with twelve carets between them; the last field, the minute, has none
// after it.
std::string AnnRecord::Join() const {
  std::string out;
  out.reserve(96 + text.size());
  const auto add = [&out](std::string_view field, bool last = false) {
    out += field;
    if (!last) out += '^';
  };
  add(date);
  add(time);
  add(AddresseeField(to));
  add(AnnouncerField(from));
  add(text);
  // A lone blank holds the sixth position, so origin and the fields after it keep their places.
  add(" ");
  add(origin);
  add(wxFlag);
  add(hops);
  add(prefix);
  add(std::to_string(countryIndex));
  add(std::to_string(stateIndex));
  add(std::to_string(minute), true);
  return out;
}

Bulletins::Bulletins(Node& node) : node_(node) {}

// The three announcement texts get the same size because one slot number addresses all of them.
void Bulletins::DimSpotAndAnnStores(int spotCapacity, int annCapacity) {
  SpotStore.Dimension(spotCapacity);
  SizeRing(AnnStore.records, annCapacity);
  SizeRing(AnnStore.senders, annCapacity);
  SizeRing(AnnStore.texts, annCapacity);
  AnnStore.head = 0;
  AnnStore.tail = 0;
}

void Bulletins::DimWwvAndWcyStores(int wwvCapacity, int wcyCapacity) {
  SizeRing(WwvStore.records, wwvCapacity);
  SizeRing(WcyStore.records, wcyCapacity);
  WwvStore.head = 0;
  WcyStore.head = 0;
}

std::filesystem::path Bulletins::AnnLogFile(std::string_view date) const {
  return node_.home / "data/ann" / ("ann-" + std::string(date) + ".txt");
}

// Returns the month and year, "Dec-2026" for " 5-Dec-2026", or an empty text when the field does
// not have the expected form.
std::string Bulletins::MonthOfDate(std::string_view dateField) {
  // dd-Mmm-yyyy, the day possibly with a blank for its leading zero. The month file's
  // name comes from this text, so nothing but a real date may pass.
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (dateField.size() != 11 || dateField[2] != '-' || dateField[6] != '-') return {};
  if (!(digit(dateField[0]) || dateField[0] == ' ') || !digit(dateField[1])) return {};
  const int day = (dateField[0] == ' ' ? 0 : dateField[0] - '0') * 10 + (dateField[1] - '0');
  if (day < 1 || day > 31) return {};
  const std::string_view month = dateField.substr(3, 3);
  const std::size_t at = kMonths.find(month);
  // A match counts only at a multiple of three: "anF" is found at 1, across two month names, and
  // is refused. The comparison is case-sensitive.
  if (at == std::string_view::npos || at % 3 != 0) return {};
  for (std::size_t i = 7; i < 11; ++i) {
    if (!digit(dateField[i])) return {};
  }
  return std::string(dateField.substr(3));
}

std::filesystem::path Bulletins::WwvLogFile(std::string_view dateField) const {
  const std::string month = MonthOfDate(dateField);
  if (month.empty()) return {};
  return node_.home / "data/wwv" / ("wwv-" + month + ".txt");
}

std::filesystem::path Bulletins::WcyLogFile(std::string_view dateField) const {
  const std::string month = MonthOfDate(dateField);
  if (month.empty()) return {};
  return node_.home / "data/wcy" / ("wcy-" + month + ".txt");
}

// Writes into the slot the head already points at and does not move the head. The day file is
// chosen by the node's own date, not by the date inside the record.
void Bulletins::StoreAnnouncement(std::string_view record) {
  node_.core.files.AppendToHd(AnnLogFile(node_.core.dates.EnglishDate(0)), record);
  node_.ui.DisplayText("       log <-    " + std::string(record) + "\r\n");
  AnnRing& ring = AnnStore;
  const auto head = static_cast<std::size_t>(ring.head);
  ring.records.Write(head, record);
  // The slot keeps no sender or text of its previous occupant: until the intake writes
  // this record's own, no later announcement may be taken for a dupe of the old one.
  ring.senders.Clear(head);
  ring.texts.Clear(head);
  const auto next = static_cast<std::size_t>(ring.Next(ring.head));
  ring.records.Clear(next);
  ring.senders.Clear(next);
  ring.texts.Clear(next);
}

// Must follow StoreAnnouncement for the same head, since that call clears both texts.
void Bulletins::StoreAnnouncementSender(std::string_view sender, std::string_view text) {
  const auto head = static_cast<std::size_t>(AnnStore.head);
  AnnStore.senders.Write(head, sender);
  AnnStore.texts.Write(head, text);
}

namespace {

// Unlike the announcement ring, this one moves the head first and then writes, so the head is on
// the newest bulletin afterwards.
void AppendBulletin(HistoryRing& ring, std::string_view record) {
  ring.head = ring.Next(ring.head);
  ring.records.Write(static_cast<std::size_t>(ring.head), record);
}

// Returns the text between the first and second caret, or all the rest if there is no second one.
// The result points into the record, which must outlive it.
std::string_view DateField(std::string_view record) {
  const std::size_t first = record.find('^');
  if (first == std::string_view::npos) return {};
  const std::size_t second = record.find('^', first + 1);
  return record.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
}

}  // namespace

void Bulletins::StoreWwv(std::string_view received) {
  // The stored date has a blank in place of a leading zero (" 5-Dec-2026").
  std::string record(received);
  const std::size_t date = record.find('^');
  // Done before both writes, so the file line and the ring slot hold the same text.
  if (date != std::string::npos && date + 1 < record.size() && record[date + 1] == '0') record[date + 1] = ' ';
  // A date that yields no month only skips the file; the ring still takes the bulletin.
  if (const auto file = WwvLogFile(DateField(record)); !file.empty()) node_.core.files.AppendToHd(file, record);
  AppendBulletin(WwvStore, record);
}

void Bulletins::StoreWcy(std::string_view record) {
  if (const auto file = WcyLogFile(DateField(record)); !file.empty()) node_.core.files.AppendToHd(file, record);
  AppendBulletin(WcyStore, record);
}

// The optional callback gets the text before the stream does; an empty text reaches neither.
void Bulletins::Reply(std::string_view text) {
  if (text.empty()) return;
  if (OnReply) OnReply(node_.link.CurrentStream, text);
  node_.link.SendToStream(text);
}

void Bulletins::Prompt() {
  if (OnPrompt) OnPrompt(node_.link.CurrentStream);
  node_.link.UserPrompt();
}

}  // namespace qz::bulletins
