// The announcement and bulletin rings and their files. Every accepted item is written
// twice: one line appended to its day (announcements) or month (WWV, WCY) file, which the
// next start reads back, and one slot of its ring, which the history commands and the
// dupe tests read.
#include <algorithm>

#include "app/node.h"
#include "bulletins/bulletins.h"

namespace qz::bulletins {

namespace {

std::string FixedWidth(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The month part "Mmm-yyyy" of a date field: from its fourth character on.
std::string_view MonthPart(std::string_view dateField) {
  return dateField.size() > 3 ? dateField.substr(3) : std::string_view();
}

void SizeRing(std::vector<std::string>& records, int capacity) {
  records.assign(static_cast<std::size_t>(std::max(capacity, 1)) + 1, std::string());
}

}  // namespace

std::string AnnRecord::AddresseeField(std::string_view to) {
  return FixedWidth(to == "*" ? std::string_view("ALL") : to, 7);
}

std::string AnnRecord::AnnouncerField(std::string_view call) {
  return FixedWidth(std::string(core::RemoveSsid(call)) + ":", 10);
}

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

std::filesystem::path Bulletins::WwvLogFile(std::string_view dateField) const {
  return node_.home / "data/wwv" / ("wwv-" + std::string(MonthPart(dateField)) + ".txt");
}

std::filesystem::path Bulletins::WcyLogFile(std::string_view dateField) const {
  return node_.home / "data/wcy" / ("wcy-" + std::string(MonthPart(dateField)) + ".txt");
}

void Bulletins::StoreAnnouncement(std::string_view record) {
  node_.core.files.AppendToHd(AnnLogFile(node_.core.dates.EnglishDate(0)), record);
  node_.ui.DisplayText("       log <-    " + std::string(record) + "\r\n");
  AnnRing& ring = AnnStore;
  ring.records.at(static_cast<std::size_t>(ring.head)) = record;
  ring.records.at(static_cast<std::size_t>(ring.Next(ring.head))).clear();
}

void Bulletins::StoreAnnouncementSender(std::string_view sender, std::string_view text) {
  const auto head = static_cast<std::size_t>(AnnStore.head);
  AnnStore.senders.at(head) = sender;
  AnnStore.texts.at(head) = text;
}

namespace {

void AppendBulletin(HistoryRing& ring, std::string_view record) {
  ring.head = ring.Next(ring.head);
  ring.records.at(static_cast<std::size_t>(ring.head)) = record;
}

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
  if (date != std::string::npos && date + 1 < record.size() && record[date + 1] == '0') record[date + 1] = ' ';
  node_.core.files.AppendToHd(WwvLogFile(DateField(record)), record);
  AppendBulletin(WwvStore, record);
}

void Bulletins::StoreWcy(std::string_view record) {
  node_.core.files.AppendToHd(WcyLogFile(DateField(record)), record);
  AppendBulletin(WcyStore, record);
}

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
