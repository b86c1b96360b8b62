#include "bulletins/spot_store.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace qz::bulletins {

namespace {

// Record fields that differ from spot to spot (frequency, DX call, time, comment, the
// acceptance stamp) are kept as they are; the others repeat and are shared.
constexpr bool kOwnField[25] = {false, true, true, false, true, true, false, false, false, false, false, false, false,
                                false, false, false, false, false, false, false, false, false, false, false, true};
constexpr std::size_t kSharedMaxLength = 32;
constexpr std::uint32_t kSharedMaxCount = 1u << 16;
constexpr std::uint32_t kSharedChunk = 1u << 16;
constexpr std::uint32_t kMostFields = 32;
constexpr std::size_t kTimeField = 4;    // "HHMMZ": the slot's minute of the day
constexpr std::size_t kStampField = 24;  // the acceptance stamp: the slot's epoch minutes
constexpr std::uint32_t kFirstChunk = 4096;

// The texts beside the record, in this order, and the record field each usually equals.
constexpr std::size_t kTexts = 7;
constexpr std::size_t kLikelyField[kTexts] = {2, 6, 5, 14, 15, 16, 17};

// Block header bits.
constexpr std::uint32_t kFreqKept = 1;      // the frequency follows; else the record's field 1 gives it
constexpr std::uint32_t kTextsLikely = 2;   // every text equals its likely field; no text tags follow
constexpr std::uint32_t kStampMarked = 4;   // a field is the mark for the slot's stamp
constexpr unsigned kHeaderBits = 3;

// Field tags: the low two bits say what follows.
constexpr std::uint32_t kTagText = 0;    // length << 2, then the bytes
constexpr std::uint32_t kTagShared = 1;  // id << 2
constexpr std::uint32_t kTagTime = 2;    // the slot's minute as "HHMMZ"
constexpr std::uint32_t kTagStamp = 3;   // the slot's epoch minutes in decimal

void PutNumber(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
std::uint64_t ZigZag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t UnZigZag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

struct Reader {
  const char* at;
  const char* end;
  std::uint64_t Number() {
    std::uint64_t v = 0;
    for (int shift = 0; at < end && shift < 64; shift += 7) {
      const auto b = static_cast<unsigned char>(*at++);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    return v;
  }
  std::uint32_t Small() { return static_cast<std::uint32_t>(Number()); }
  std::string_view Bytes(std::size_t n) {
    n = std::min<std::size_t>(n, static_cast<std::size_t>(end - at));
    const std::string_view s(at, n);
    at += n;
    return s;
  }
};

// A block starts with the length of the rest.
Reader Open(const char* block) {
  Reader r{block, block + 10};
  const std::uint64_t n = r.Number();
  r.end = r.at + n;
  return r;
}
std::size_t BlockBytes(const char* block) {
  Reader r = Open(block);
  return static_cast<std::size_t>(r.end - block);
}

// "HHMMZ" for a minute of the day; empty outside the day.
std::string TimeText(std::int32_t minute) {
  if (minute < 0 || minute >= 1440) return {};
  char text[6] = {static_cast<char>('0' + minute / 600), static_cast<char>('0' + minute / 60 % 10),
                  static_cast<char>('0' + minute % 60 / 10), static_cast<char>('0' + minute % 10), 'Z', 0};
  return text;
}

// The frequency the record's field 1 gives; nullopt-like false when it gives none.
bool FreqOfField(std::string_view text, core::Freq& out) {
  try {
    out = core::Freq::Parse(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The fields of a block as its readers see them: texts in the block or the shared table,
// the marked ones as they stand for the slot.
struct Fields {
  std::uint32_t header = 0;
  std::uint32_t count = 0;
  std::string_view at[kMostFields];
};

}  // namespace

// --- blocks

std::uint32_t SpotStoreRing::Blocks::Allocate(std::size_t bytes) {
  if (bytes > kChunkMax) throw std::length_error("stored spot too long");
  const std::size_t units = (bytes + 7) / 8;
  if (units < free_.size() && free_[units] != kNoBlock) {
    const std::uint32_t ref = free_[units];
    std::memcpy(&free_[units], At(ref), sizeof(std::uint32_t));
    return ref;
  }
  const auto rounded = static_cast<std::uint32_t>(units * 8);
  if (chunks_.empty() || used_ + rounded > lastSize_) {
    // The rest of the full chunk goes to the free list of its size.
    if (!chunks_.empty() && lastSize_ - used_ >= 8) {
      const auto ref = static_cast<std::uint32_t>(((chunks_.size() - 1) << kOffsetBits) | used_);
      Free(ref, lastSize_ - used_);
    }
    if (chunks_.size() >= (std::size_t{1} << (32 - kOffsetBits)) - 1) throw std::length_error("spot store full");
    lastSize_ = chunks_.empty() ? kFirstChunk : std::min(lastSize_ * 2, kChunkMax);
    while (lastSize_ < rounded) lastSize_ *= 2;
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(lastSize_));
    used_ = 0;
  }
  const auto ref = static_cast<std::uint32_t>(((chunks_.size() - 1) << kOffsetBits) | used_);
  used_ += rounded;
  return ref;
}

void SpotStoreRing::Blocks::Free(std::uint32_t ref, std::size_t bytes) {
  const std::size_t units = bytes / 8;  // a chunk's rest may be no multiple of eight
  if (units == 0) return;
  if (units >= free_.size()) free_.resize(units + 1, kNoBlock);
  std::memcpy(At(ref), &free_[units], sizeof(std::uint32_t));
  free_[units] = ref;
}

void SpotStoreRing::Blocks::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  free_.clear();
  free_.shrink_to_fit();
  lastSize_ = 0;
  used_ = 0;
}

std::size_t SpotStoreRing::Blocks::BytesHeld() const {
  std::size_t bytes = chunks_.capacity() * sizeof(chunks_[0]) + free_.capacity() * sizeof(std::uint32_t);
  std::uint32_t size = kFirstChunk;
  for (std::size_t k = 0; k < chunks_.size(); ++k, size = std::min(size * 2, kChunkMax)) bytes += size;
  return bytes;
}

// --- shared texts

std::uint32_t SpotStoreRing::SharedTexts::Id(std::string_view text) {
  const std::uint32_t hash = HashOf(text);
  if (!table_.empty()) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t k = hash & mask;; k = (k + 1) & mask) {
      const std::uint32_t v = table_[k];
      if (v == 0) break;
      if (Text(v - 1) == text) return v - 1;
    }
  }
  if (entries_.size() >= kSharedMaxCount || text.size() > kSharedMaxLength) return UINT32_MAX;
  // Room for one more at half load.
  if ((entries_.size() + 1) * 2 > table_.size()) {
    std::vector<std::uint32_t> bigger(std::max<std::size_t>(table_.size() * 2, 256), 0);
    const std::size_t mask = bigger.size() - 1;
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
      std::size_t k = HashOf(Text(id)) & mask;
      while (bigger[k] != 0) k = (k + 1) & mask;
      bigger[k] = id + 1;
    }
    table_.swap(bigger);
  }
  if (chunks_.empty() || used_ + text.size() > kSharedChunk) {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(kSharedChunk));
    used_ = 0;
  }
  std::memcpy(chunks_.back().get() + used_, text.data(), text.size());
  const auto id = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({static_cast<std::uint32_t>(((chunks_.size() - 1) << 16) | used_),
                      static_cast<std::uint8_t>(text.size())});
  used_ += static_cast<std::uint32_t>(text.size());
  const std::size_t mask = table_.size() - 1;
  std::size_t k = hash & mask;
  while (table_[k] != 0) k = (k + 1) & mask;
  table_[k] = id + 1;
  return id;
}

std::string_view SpotStoreRing::SharedTexts::Text(std::uint32_t id) const {
  const Entry& e = entries_.at(id);
  return {chunks_[e.ref >> 16].get() + (e.ref & 0xFFFF), e.length};
}

void SpotStoreRing::SharedTexts::Clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  entries_.clear();
  entries_.shrink_to_fit();
  table_.clear();
  table_.shrink_to_fit();
  used_ = 0;
}

std::size_t SpotStoreRing::SharedTexts::BytesHeld() const {
  return chunks_.size() * (kSharedChunk + sizeof(chunks_[0])) + entries_.capacity() * sizeof(Entry) +
         table_.capacity() * sizeof(std::uint32_t);
}

// --- the ring

void SpotStoreRing::Dimension(int maxSpots) {
  slots_.clear();
  slots_.shrink_to_fit();
  slots_.resize(static_cast<std::size_t>(std::max(maxSpots, 1)) + 1);
  blocks_.Clear();
  shared_.Clear();
  byCall_.clear();
  byCall_.shrink_to_fit();
  calls_ = 0;
  lists_.clear();
  lists_.shrink_to_fit();
  freeLists_.clear();
  freeLists_.shrink_to_fit();
  stamped_ = 0;
  head = 0;
  SpotWindowStart = 0;
}

void SpotStoreRing::SetEpoch(Slot& p, std::int32_t epochMinutes) {
  stamped_ -= p.epochMinutes != 0;
  stamped_ += epochMinutes != 0;
  p.epochMinutes = epochMinutes;
}

void SpotStoreRing::Pack(const StoredSpot& s, Slot& p) {
  SetEpoch(p, s.epochMinutes);
  p.hops = s.hops;
  if (p.block != kNoBlock) {
    blocks_.Free(p.block, BlockBytes(blocks_.At(p.block)));
    p.block = kNoBlock;
  }
  const std::string_view texts[kTexts] = {s.dxCall,       s.spotter,  s.comment,      s.dxState,
                                          s.spotterState, s.dxPrefix, s.spotterPrefix};
  bool anything = s.frequency.units != 0 || !s.record.empty() || s.flags != 0 || s.minute != 0;
  for (std::string_view t : texts) anything = anything || !t.empty();
  if (!anything) return;

  // The record, field by field.
  std::string_view fields[kMostFields];
  std::size_t count = 0;
  if (!s.record.empty()) {
    std::string_view rest = s.record;
    for (;;) {
      const std::size_t caret = rest.find('^');
      if (count == kMostFields) {
        // A record of more fields than any this node writes is kept whole, as one field.
        fields[0] = s.record;
        count = 1;
        break;
      }
      fields[count++] = rest.substr(0, caret);
      if (caret == std::string_view::npos) break;
      rest.remove_prefix(caret + 1);
    }
  }
  const auto field = [&](std::size_t k) { return k < count ? fields[k] : std::string_view(); };
  const std::string time = TimeText(s.minute);
  const std::string stamp = count > kStampField ? std::to_string(s.epochMinutes) : std::string();
  const auto marked = [&](std::size_t k) {
    return (k == kTimeField && !time.empty() && fields[k] == time) || (k == kStampField && fields[k] == stamp);
  };

  std::uint32_t header = 0;
  core::Freq fromRecord;
  if (count < 2 || !FreqOfField(fields[1], fromRecord) || fromRecord != s.frequency) header |= kFreqKept;
  bool likely = true;
  for (std::size_t t = 0; t < kTexts && likely; ++t) {
    likely = texts[t] == field(kLikelyField[t]) && !(kLikelyField[t] < count && marked(kLikelyField[t]));
  }
  if (likely) header |= kTextsLikely;
  if (count > kStampField && marked(kStampField)) header |= kStampMarked;

  std::string out;
  out.reserve(s.record.size() + 24);
  PutNumber(out, (count << kHeaderBits) | header);
  PutNumber(out, static_cast<std::uint32_t>(s.flags));
  PutNumber(out, ZigZag(s.minute));
  if (header & kFreqKept) PutNumber(out, ZigZag(s.frequency.units));
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view f = fields[k];
    if (marked(k)) {
      PutNumber(out, k == kTimeField ? kTagTime : kTagStamp);
      continue;
    }
    const bool own = k < std::size(kOwnField) ? kOwnField[k] : true;
    if (!own && !f.empty()) {
      const std::uint32_t id = shared_.Id(f);
      if (id != UINT32_MAX) {
        PutNumber(out, (std::uint64_t{id} << 2) | kTagShared);
        continue;
      }
    }
    PutNumber(out, (std::uint64_t{f.size()} << 2) | kTagText);
    out.append(f);
  }
  // The other texts, each a reference to an equal record field where there is one.
  if (!(header & kTextsLikely)) {
    for (std::size_t t = 0; t < kTexts; ++t) {
      const std::string_view text = texts[t];
      std::size_t ref = count;
      if (!text.empty()) {
        if (kLikelyField[t] < count && fields[kLikelyField[t]] == text && !marked(kLikelyField[t])) {
          ref = kLikelyField[t];
        } else {
          for (std::size_t k = 0; k < count; ++k) {
            if (fields[k] == text && !marked(k)) {
              ref = k;
              break;
            }
          }
        }
      }
      if (ref < count) {
        PutNumber(out, ref * 2 + 1);
      } else {
        PutNumber(out, text.size() * 2);
        out.append(text);
      }
    }
  }

  std::string prefix;
  PutNumber(prefix, out.size());
  p.block = blocks_.Allocate(prefix.size() + out.size());
  char* at = blocks_.At(p.block);
  std::memcpy(at, prefix.data(), prefix.size());
  std::memcpy(at + prefix.size(), out.data(), out.size());
}

void SpotStoreRing::Unpack(const Slot& p, StoredSpot& s) const {
  s.epochMinutes = p.epochMinutes;
  s.hops = p.hops;
  std::string* texts[kTexts] = {&s.dxCall, &s.spotter, &s.comment, &s.dxState, &s.spotterState, &s.dxPrefix, &s.spotterPrefix};
  s.record.clear();
  s.frequency = core::Freq{};
  s.flags = 0;
  s.minute = 0;
  for (std::string* t : texts) t->clear();
  if (p.block == kNoBlock) return;

  Reader r = Open(blocks_.At(p.block));
  const std::uint32_t first = r.Small();
  const std::uint32_t header = first & ((1u << kHeaderBits) - 1);
  const std::uint32_t count = first >> kHeaderBits;
  s.flags = static_cast<std::int32_t>(r.Small());
  s.minute = static_cast<std::int32_t>(UnZigZag(r.Number()));
  if (header & kFreqKept) s.frequency.units = UnZigZag(r.Number());
  struct Span {
    std::size_t offset, length;
  };
  Span spans[kMostFields];
  const std::string time = TimeText(s.minute);
  for (std::uint32_t k = 0; k < count; ++k) {
    if (k > 0) s.record.push_back('^');
    const std::uint32_t tag = r.Small();
    const std::size_t offset = s.record.size();
    switch (tag & 3) {
      case kTagText: s.record.append(r.Bytes(tag >> 2)); break;
      case kTagShared: s.record.append(shared_.Text(tag >> 2)); break;
      case kTagTime: s.record.append(time); break;
      default: s.record.append(std::to_string(p.epochMinutes)); break;
    }
    if (k < kMostFields) spans[k] = {offset, s.record.size() - offset};
  }
  const auto fieldText = [&](std::size_t k) {
    return k < count ? std::string_view(s.record).substr(spans[k].offset, spans[k].length) : std::string_view();
  };
  if (!(header & kFreqKept)) FreqOfField(fieldText(1), s.frequency);
  for (std::size_t t = 0; t < kTexts; ++t) {
    if (header & kTextsLikely) {
      texts[t]->assign(fieldText(kLikelyField[t]));
      continue;
    }
    const std::uint32_t tag = r.Small();
    if (tag & 1) {
      if ((tag >> 1) >= count) throw std::out_of_range("stored spot field");
      texts[t]->assign(fieldText(tag >> 1));
    } else {
      texts[t]->assign(r.Bytes(tag >> 1));
    }
  }
}

StoredSpotView SpotStoreRing::View(int i) const {
  const Slot& p = SlotAt(i);
  StoredSpotView v;
  v.hops = p.hops;
  v.epochMinutes = p.epochMinutes;
  if (p.block == kNoBlock) return v;
  Reader r = Open(blocks_.At(p.block));
  const std::uint32_t first = r.Small();
  const std::uint32_t header = first & ((1u << kHeaderBits) - 1);
  const std::uint32_t count = first >> kHeaderBits;
  if (count > kMostFields) throw std::out_of_range("stored spot fields");
  r.Number();  // flags
  r.Number();  // minute
  if (header & kFreqKept) v.frequency.units = UnZigZag(r.Number());
  // The compared texts are never marked fields, so every field read here is in place.
  std::string_view fields[kMostFields];
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t tag = r.Small();
    switch (tag & 3) {
      case kTagText: fields[k] = r.Bytes(tag >> 2); break;
      case kTagShared: fields[k] = shared_.Text(tag >> 2); break;
      default: break;
    }
  }
  if (!(header & kFreqKept) && count > 1) FreqOfField(fields[1], v.frequency);
  std::string_view* texts[] = {&v.dxCall, &v.spotter, &v.comment};
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    if (header & kTextsLikely) {
      *texts[t] = kLikelyField[t] < count ? fields[kLikelyField[t]] : std::string_view();
      continue;
    }
    const std::uint32_t tag = r.Small();
    if (tag & 1) {
      if ((tag >> 1) >= count) throw std::out_of_range("stored spot field");
      *texts[t] = fields[tag >> 1];
    } else {
      *texts[t] = r.Bytes(tag >> 1);
    }
  }
  return v;
}

std::string_view SpotStoreRing::DxCallOf(const Slot& p) const {
  if (p.block == kNoBlock) return {};
  const auto i = static_cast<int>(&p - slots_.data());
  return View(i).dxCall;
}

const StoredSpot SpotStoreRing::operator[](int i) const {
  StoredSpot s;
  Unpack(SlotAt(i), s);
  return s;
}

std::string SpotStoreRing::Record(int i) const {
  const Slot& p = SlotAt(i);
  if (p.block == kNoBlock) return {};
  return (*this)[i].record;
}

bool SpotStoreRing::HasRecord(int i) const {
  const Slot& p = SlotAt(i);
  if (p.block == kNoBlock) return false;
  Reader r = Open(blocks_.At(p.block));
  return (r.Small() >> kHeaderBits) != 0;
}

// --- the DX call index

std::uint32_t SpotStoreRing::HashOf(std::string_view call) {
  // FNV-1a: calls are short.
  std::uint32_t h = 2166136261u;
  for (const char c : call) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

int SpotStoreRing::FirstSlotOf(const CallEntry& e) const {
  if (e.value & 1) return static_cast<int>(e.value >> 1);
  return lists_[e.value / 2 - 1].front();
}

std::size_t SpotStoreRing::FindCall(std::string_view call, std::uint32_t hash) const {
  if (byCall_.empty()) return std::string_view::npos;
  const std::size_t mask = byCall_.size() - 1;
  for (std::size_t k = hash & mask;; k = (k + 1) & mask) {
    const CallEntry& e = byCall_[k];
    if (e.value == 0) return std::string_view::npos;
    if (e.hash == hash && DxCallOf(slots_[static_cast<std::size_t>(FirstSlotOf(e))]) == call) return k;
  }
}

std::span<const int> SpotStoreRing::SlotsOf(std::string_view call, int& single) const {
  const std::size_t k = FindCall(call, HashOf(call));
  if (k == std::string_view::npos) return {};
  const CallEntry& e = byCall_[k];
  if (e.value & 1) {
    single = static_cast<int>(e.value >> 1);
    return {&single, 1};
  }
  return lists_[e.value / 2 - 1];
}

void SpotStoreRing::GrowIndex() {
  std::vector<CallEntry> bigger(std::max<std::size_t>(byCall_.size() * 2, 64));
  const std::size_t mask = bigger.size() - 1;
  for (const CallEntry& e : byCall_) {
    if (e.value == 0) continue;
    std::size_t k = e.hash & mask;
    while (bigger[k].value != 0) k = (k + 1) & mask;
    bigger[k] = e;
  }
  byCall_.swap(bigger);
}

void SpotStoreRing::AddToIndex(int i, std::string_view call) {
  if (call.empty()) return;
  const std::uint32_t hash = HashOf(call);
  const std::size_t found = FindCall(call, hash);
  if (found == std::string_view::npos) {
    if ((calls_ + 1) * 2 > byCall_.size()) GrowIndex();
    const std::size_t mask = byCall_.size() - 1;
    std::size_t k = hash & mask;
    while (byCall_[k].value != 0) k = (k + 1) & mask;
    byCall_[k] = {hash, static_cast<std::uint32_t>(i) * 2 + 1};
    ++calls_;
    return;
  }
  CallEntry& e = byCall_[found];
  if (e.value & 1) {
    const int other = static_cast<int>(e.value >> 1);
    if (other == i) return;
    std::uint32_t list;
    if (!freeLists_.empty()) {
      list = freeLists_.back();
      freeLists_.pop_back();
    } else {
      list = static_cast<std::uint32_t>(lists_.size());
      lists_.emplace_back();
    }
    lists_[list] = other < i ? std::vector<int>{other, i} : std::vector<int>{i, other};
    e.value = (list + 1) * 2;
    return;
  }
  std::vector<int>& at = lists_[e.value / 2 - 1];
  // Slots are mostly taken in ascending order, so the place is nearly always the end.
  if (at.back() < i) {
    at.push_back(i);
  } else {
    const auto it = std::lower_bound(at.begin(), at.end(), i);
    if (it == at.end() || *it != i) at.insert(it, i);
  }
}

void SpotStoreRing::RemoveFromIndex(int i, std::string_view call) {
  if (call.empty()) return;
  const std::size_t found = FindCall(call, HashOf(call));
  if (found == std::string_view::npos) return;
  CallEntry& e = byCall_[found];
  if (!(e.value & 1)) {
    const std::uint32_t list = e.value / 2 - 1;
    std::vector<int>& at = lists_[list];
    const auto it = std::lower_bound(at.begin(), at.end(), i);
    if (it != at.end() && *it == i) at.erase(it);
    if (at.size() > 1) return;
    const int last = at.front();
    std::vector<int>().swap(at);
    freeLists_.push_back(list);
    e.value = static_cast<std::uint32_t>(last) * 2 + 1;
    return;
  }
  if (static_cast<int>(e.value >> 1) != i) return;
  // Linear probing: close the gap by moving back the entries that probed past it.
  const std::size_t mask = byCall_.size() - 1;
  std::size_t gap = found;
  for (std::size_t k = (gap + 1) & mask; byCall_[k].value != 0; k = (k + 1) & mask) {
    const std::size_t home = byCall_[k].hash & mask;
    // The entry at k may fill the gap when its home is not in (gap, k].
    if (((k - home) & mask) >= ((k - gap) & mask)) {
      byCall_[gap] = byCall_[k];
      gap = k;
    }
  }
  byCall_[gap] = CallEntry{};
  --calls_;
}

// --- writing

void SpotStoreRing::Write(int i, const StoredSpot& spot) {
  Slot& p = SlotAt(i);
  // The old call leaves the index while the slot still holds it: the index finds a
  // call's entry by reading one of its slots.
  const std::string oldDx(DxCallOf(p));
  const bool moved = oldDx != spot.dxCall;
  if (moved) RemoveFromIndex(i, oldDx);
  Pack(spot, p);
  if (moved) AddToIndex(i, spot.dxCall);
}

void SpotStoreRing::Put(int i, const StoredSpot& spot) { Write(i, spot); }

void SpotStoreRing::Stamp(int i, std::int32_t epochMinutes) {
  Slot& p = SlotAt(i);
  if (p.epochMinutes == epochMinutes) return;
  if (p.block != kNoBlock) {
    Reader r = Open(blocks_.At(p.block));
    if (r.Small() & kStampMarked) {
      // The record spells the old stamp: it keeps it.
      StoredSpot s = (*this)[i];
      s.epochMinutes = epochMinutes;
      Write(i, s);
      return;
    }
  }
  SetEpoch(p, epochMinutes);
}

void SpotStoreRing::SetComparison(int i, std::string_view dxCall, core::Freq frequency, std::string_view spotter,
                                  std::string_view comment, std::uint8_t hops, std::int32_t minute,
                                  std::int32_t flags) {
  StoredSpot s = (*this)[i];
  s.dxCall.assign(dxCall);
  s.frequency = frequency;
  s.spotter.assign(spotter);
  s.comment.assign(comment);
  s.hops = hops;
  s.minute = minute;
  s.flags = flags;
  Write(i, s);
}

void SpotStoreRing::SetLookup(int i, std::int32_t flags, std::string_view dxState, std::string_view spotterState,
                              std::string_view dxPrefix, std::string_view spotterPrefix) {
  StoredSpot s = (*this)[i];
  s.flags = flags;
  s.dxState.assign(dxState);
  s.spotterState.assign(spotterState);
  s.dxPrefix.assign(dxPrefix);
  s.spotterPrefix.assign(spotterPrefix);
  Write(i, s);
}

void SpotStoreRing::SetRecord(int i, std::string_view record) {
  StoredSpot s = (*this)[i];
  s.record.assign(record);
  Write(i, s);
}

int SpotStoreRing::ClaimHead() {
  if (HasRecord(head)) head = Next(head);
  return head;
}

void SpotStoreRing::EmptyAfterHead() {
  const int after = Next(head);
  if (HasRecord(after)) SetRecord(after, {});
}

void SpotStoreRing::Append(StoredSpot spot) {
  const int at = ClaimHead();
  Put(at, spot);
  EmptyAfterHead();
}

std::size_t SpotStoreRing::BytesHeld() const {
  std::size_t bytes = slots_.capacity() * sizeof(Slot) + blocks_.BytesHeld() + shared_.BytesHeld() +
                      byCall_.capacity() * sizeof(CallEntry) + lists_.capacity() * sizeof(std::vector<int>) +
                      freeLists_.capacity() * sizeof(std::uint32_t);
  for (const std::vector<int>& at : lists_) bytes += at.capacity() * sizeof(int);
  return bytes;
}

}  // namespace qz::bulletins
