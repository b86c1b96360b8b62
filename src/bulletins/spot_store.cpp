#include "bulletins/spot_store.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace qz::bulletins {

namespace {

// Record fields that differ from spot to spot (frequency, DX call, time, the acceptance
// stamp) are kept as they are; the others repeat and are shared, each field with its own
// table so that the few values of a zone or a date take one byte. Comments repeat too
// (skimmer and FT8 reports) but many do not: they have a table of a room of their own.
constexpr std::size_t kSharedFields = 25;
constexpr bool kOwnField[kSharedFields] = {false, true,  true,  false, true,  false, false, false, false,
                                           false, false, false, false, false, false, false, false, false,
                                           false, false, false, false, false, false, true};
constexpr std::size_t kSharedMaxLength = 32;
constexpr std::uint32_t kSharedMaxCount = 1u << 16;  // all tables together
constexpr std::uint32_t kSharedChunk = 1u << 14;
constexpr std::uint32_t kMostFields = 32;
constexpr std::size_t kFreqField = 1;
constexpr std::size_t kTimeField = 4;    // "HHMMZ": the slot's minute of the day
constexpr std::size_t kCommentField = 5;
constexpr std::uint32_t kCommentMaxCount = 1u << 14;
constexpr std::size_t kStampField = 24;  // the acceptance stamp: the slot's epoch minutes
constexpr std::uint32_t kFirstChunk = 4096;
constexpr std::uint32_t kNoBlock = UINT32_MAX;

// The texts beside the record, in this order, and the record field each usually equals.
constexpr std::size_t kTexts = 7;
constexpr std::size_t kLikelyField[kTexts] = {2, 6, 5, 14, 15, 16, 17};

// Block header bits, below the field count.
constexpr std::uint32_t kFreqKept = 1;     // the frequency follows; else the record's field 1 gives it
constexpr std::uint32_t kTextsLikely = 2;  // every text equals its likely field; no text tags follow
constexpr std::uint32_t kStampMarked = 4;  // a field is the mark for the slot's stamp
constexpr unsigned kHeaderBits = 3;

// Tags of the fields kept as they are: the low two bits say what follows.
constexpr std::uint32_t kTagText = 0;     // length << 2, then the bytes
constexpr std::uint32_t kTagDecimal = 1;  // then (digits as a number) << 3 | decimals
constexpr std::uint32_t kTagTime = 2;     // the slot's minute as "HHMMZ"
constexpr std::uint32_t kTagStamp = 3;    // the slot's epoch minutes in decimal
// Tags of the shared fields: length << 1 for the text in place (0: empty), id << 1 | 1.
// The first field of a group has tags of two bits: length << 2, id << 2 | 1, and for the
// whole group at once id << 2 | 2.

// Shared fields that go together from spot to spot, each group kept as one text of its
// fields' tags in a table of its own: the route (record kind, date, hops, nodes, flags,
// address) and the spotter's side (call, zones, state, prefix, grid). The fields of a
// group are kept one by one where the record has too few fields or the table no room.
constexpr std::size_t kGroups = 2;
constexpr std::size_t kGroupFields[kGroups][8] = {{0, 3, 7, 8, 9, 20, 21, 23}, {6, 12, 13, 15, 17, 19, 99, 99}};
constexpr std::size_t kGroupSize[kGroups] = {8, 6};
constexpr std::uint32_t kTagGroup = 2;
// Groups that do not repeat (a spotter seen with ever other zones) stop at this many, so
// that they leave the shared tables their room.
constexpr std::uint32_t kGroupMaxCount = 8192;
// The group a field leads, or kGroups.
constexpr std::size_t GroupLedBy(std::size_t k) {
  for (std::size_t g = 0; g < kGroups; ++g) {
    if (kGroupFields[g][0] == k) return g;
  }
  return kGroups;
}

void PutNumber(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
std::uint64_t ZigZag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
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
  const Reader r = Open(block);
  return static_cast<std::size_t>(r.end - block);
}

// "HHMMZ" for a minute of the day; empty outside the day.
std::string TimeText(std::int32_t minute) {
  if (minute < 0 || minute >= 1440) return {};
  const char text[6] = {static_cast<char>('0' + minute / 600), static_cast<char>('0' + minute / 60 % 10),
                        static_cast<char>('0' + minute % 60 / 10), static_cast<char>('0' + minute % 10), 'Z', 0};
  return text;
}

// A decimal written the one way it is read back: digits without a leading zero (but
// "0"), then at most seven decimals after a point; 18 digits at most.
bool DecimalNumber(std::string_view text, std::uint64_t& code) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || (whole.size() > 1 && whole.front() == '0')) return false;
  if (point != std::string_view::npos && (decimals.empty() || decimals.size() > 7)) return false;
  if (whole.size() + decimals.size() > 18) return false;
  std::uint64_t v = 0;
  for (const std::string_view part : {whole, decimals}) {
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  code = v << 3 | decimals.size();
  return true;
}
// The text of a decimal's code into buf (32 bytes); its length.
std::size_t DecimalText(std::uint64_t code, char* buf) {
  const auto decimals = static_cast<std::size_t>(code & 7);
  std::uint64_t v = code >> 3;
  char digits[24];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < sizeof digits);
  while (n <= decimals) digits[n++] = '0';  // "0.05": the whole part and the zeros
  std::size_t out = 0;
  for (std::size_t k = n; k-- > 0;) {
    buf[out++] = digits[k];
    if (k == decimals && decimals > 0) buf[out++] = '.';
  }
  return out;
}

// The frequency the record's field 1 gives; false when it gives none.
bool FreqOfField(std::string_view text, core::Freq& out) {
  try {
    out = core::Freq::Parse(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// FNV-1a: calls and shared texts are short.
std::uint32_t HashOf(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Chunks of blocks, each block at a multiple of four bytes, freed blocks kept in a list
// per size for the next block of that size. A reference is chunk << 20 | offset.
class Blocks {
 public:
  static constexpr unsigned kOffsetBits = 20;
  static constexpr std::uint32_t kChunkMax = 1u << kOffsetBits;

  std::uint32_t Allocate(std::size_t bytes) {
    if (bytes > kChunkMax) throw std::length_error("stored spot too long");
    const std::size_t units = (bytes + 3) / 4;
    if (units < free_.size() && free_[units] != kNoBlock) {
      const std::uint32_t ref = free_[units];
      std::memcpy(&free_[units], At(ref), sizeof(std::uint32_t));
      return ref;
    }
    const auto rounded = static_cast<std::uint32_t>(units * 4);
    if (chunks_.empty() || used_ + rounded > sizes_.back()) {
      // The rest of the full chunk goes to the free list of its size.
      if (!chunks_.empty()) Free(Ref(chunks_.size() - 1, used_), sizes_.back() - used_);
      if (chunks_.size() + 1 >= (std::size_t{1} << (32 - kOffsetBits))) throw std::length_error("spot store full");
      std::uint32_t size = chunks_.empty() ? kFirstChunk : std::min(sizes_.back() * 2, kChunkMax);
      while (size < rounded) size *= 2;
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      sizes_.push_back(size);
      used_ = 0;
    }
    const std::uint32_t ref = Ref(chunks_.size() - 1, used_);
    used_ += rounded;
    return ref;
  }
  // bytes as given to Allocate: the block goes back to the list its size was taken from.
  void Free(std::uint32_t ref, std::size_t bytes) {
    const std::size_t units = (bytes + 3) / 4;
    if (units == 0) return;
    if (units >= free_.size()) free_.resize(units + 1, kNoBlock);
    std::memcpy(At(ref), &free_[units], sizeof(std::uint32_t));
    free_[units] = ref;
  }
  char* At(std::uint32_t ref) const { return chunks_[ref >> kOffsetBits].get() + (ref & (kChunkMax - 1)); }
  std::size_t BytesHeld() const {
    std::size_t bytes = free_.capacity() * sizeof(std::uint32_t) + sizes_.capacity() * 12;
    for (const std::uint32_t size : sizes_) bytes += size;
    return bytes;
  }

 private:
  static std::uint32_t Ref(std::size_t chunk, std::uint32_t offset) {
    return static_cast<std::uint32_t>(chunk << kOffsetBits) | offset;
  }
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::uint32_t> sizes_;
  std::uint32_t used_ = 0;           // bytes taken from the newest chunk
  std::vector<std::uint32_t> free_;  // by size in four-byte units: the first free block
};

// The repeating texts of one field, each kept once and found again through a hash table.
class SharedTexts {
 public:
  // The text's number; UINT32_MAX when it is too long or there is no room for it.
  std::uint32_t Id(std::string_view text, std::uint32_t& room) {
    const std::uint32_t hash = HashOf(text);
    if (!table_.empty()) {
      const std::size_t mask = table_.size() - 1;
      for (std::size_t k = hash & mask;; k = (k + 1) & mask) {
        const std::uint32_t v = table_[k];
        if (v == 0) break;
        if (Text(v - 1) == text) return v - 1;
      }
    }
    if (room == 0 || text.size() > kSharedMaxLength) return UINT32_MAX;
    --room;
    if ((entries_.size() + 1) * 2 > table_.size()) {
      // Room for one more at half load.
      std::vector<std::uint32_t> bigger(std::max<std::size_t>(table_.size() * 2, 16), 0);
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
  std::string_view Text(std::uint32_t id) const {
    const Entry& e = entries_.at(id);
    return {chunks_[e.ref >> 16].get() + (e.ref & 0xFFFF), e.length};
  }
  std::size_t BytesHeld() const {
    return chunks_.size() * (kSharedChunk + sizeof(chunks_[0])) + entries_.capacity() * sizeof(Entry) +
           table_.capacity() * sizeof(std::uint32_t);
  }

 private:
  struct Entry {
    std::uint32_t ref;  // chunk << 16 | offset
    std::uint8_t length;
  };
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::uint32_t used_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> table_;  // id + 1; 0 empty
};

}  // namespace

// DX call -> the slots that hold it, ascending: open addressing on the call's hash, the
// call itself read from one of its slots. A call in one slot keeps it in the entry; a
// call in more keeps a list block: its count, its room, the slot numbers.
struct SpotStoreRing::Internals {
  struct CallEntry {
    std::uint32_t hash = 0;
    std::uint32_t value = 0;  // 0 empty; slot << 2 | 1; list reference | 2
  };

  Blocks blocks;
  std::array<SharedTexts, kSharedFields> shared;
  std::array<SharedTexts, kGroups> groups;
  std::uint32_t sharedRoom = kSharedMaxCount;
  std::array<std::uint32_t, kGroups> groupRoom{kGroupMaxCount, kGroupMaxCount};
  std::uint32_t commentRoom = kCommentMaxCount;
  std::vector<CallEntry> byCall;
  std::size_t calls = 0;
  Blocks lists;

  std::span<int> List(std::uint32_t value) const {
    char* at = lists.At(value & ~3u);
    std::uint32_t count;
    std::memcpy(&count, at, sizeof count);
    return {reinterpret_cast<int*>(at + 8), count};
  }
  std::uint32_t ListRoom(std::uint32_t value) const {
    std::uint32_t room;
    std::memcpy(&room, lists.At(value & ~3u) + 4, sizeof room);
    return room;
  }
  // A list of these slots with room for `room`, as an entry value.
  std::uint32_t NewList(std::span<const int> at, std::uint32_t room) {
    const std::uint32_t ref = lists.Allocate(8 + std::size_t{room} * sizeof(int));
    char* p = lists.At(ref);
    const auto count = static_cast<std::uint32_t>(at.size());
    std::memcpy(p, &count, 4);
    std::memcpy(p + 4, &room, 4);
    std::memcpy(p + 8, at.data(), at.size() * sizeof(int));
    return ref | 2;
  }
  void FreeList(std::uint32_t value) { lists.Free(value & ~3u, 8 + std::size_t{ListRoom(value)} * sizeof(int)); }
  void SetCount(std::uint32_t value, std::uint32_t count) { std::memcpy(lists.At(value & ~3u), &count, 4); }
  int FirstSlotOf(const CallEntry& e) const {
    return (e.value & 1) ? static_cast<int>(e.value >> 2) : List(e.value).front();
  }
};

SpotStoreRing::SpotStoreRing() : in_(std::make_unique<Internals>()) {}
SpotStoreRing::~SpotStoreRing() = default;
SpotStoreRing::SpotStoreRing(SpotStoreRing&&) noexcept = default;
SpotStoreRing& SpotStoreRing::operator=(SpotStoreRing&&) noexcept = default;

void SpotStoreRing::Dimension(int maxSpots) {
  slots_.clear();
  slots_.shrink_to_fit();
  slots_.resize(static_cast<std::size_t>(std::max(maxSpots, 1)) + 1);
  in_ = std::make_unique<Internals>();
  stamped_ = 0;
  head = 0;
  SpotWindowStart = 0;
}

namespace {

// The record's fields as a block holds them, read in place.
struct BlockFields {
  std::uint32_t header = 0;
  std::uint32_t count = 0;
  std::int32_t flags = 0;
  std::int32_t minute = 0;
  core::Freq frequency;
  std::uint32_t tag[kMostFields];
  std::string_view text[kMostFields];  // empty for the marked and the decimal fields
  std::uint64_t decimal = 0;           // field 1's code when it is a decimal
  Reader rest{nullptr, nullptr};       // the text tags after the fields
};

}  // namespace

// Everything of a block but the texts beside the record. Shared fields come as views into
// their tables, kept fields as views into the block.
static void ReadShared(Reader& r, std::size_t k, std::uint32_t tag, unsigned tagBits,
                       const std::array<SharedTexts, kSharedFields>& shared, BlockFields& b) {
  b.text[k] = (tag & 1) ? shared[k].Text(tag >> tagBits) : r.Bytes(tag >> tagBits);
}

static BlockFields ReadBlock(const char* block, const std::array<SharedTexts, kSharedFields>& shared,
                             const std::array<SharedTexts, kGroups>& groups) {
  BlockFields b;
  Reader r = Open(block);
  const std::uint32_t first = r.Small();
  b.header = first & ((1u << kHeaderBits) - 1);
  b.count = first >> kHeaderBits;
  if (b.count > kMostFields) throw std::out_of_range("stored spot fields");
  b.flags = static_cast<std::int32_t>(r.Small());
  b.minute = static_cast<std::int32_t>(UnZigZag(r.Number()));
  if (b.header & kFreqKept) b.frequency.units = UnZigZag(r.Number());
  std::uint32_t fromGroup = 0;  // fields already read with their group
  for (std::uint32_t k = 0; k < b.count; ++k) {
    if (fromGroup & (1u << k)) continue;
    const std::uint32_t tag = r.Small();
    b.tag[k] = tag;
    const bool own = k >= kSharedFields || kOwnField[k];
    if (!own) {
      const std::size_t g = GroupLedBy(k);
      if (g == kGroups) {
        ReadShared(r, k, tag, 1, shared, b);
      } else if ((tag & 3) != kTagGroup) {
        ReadShared(r, k, tag, 2, shared, b);
      } else {
        const std::string_view text = groups[g].Text(tag >> 2);
        Reader gr{text.data(), text.data() + text.size()};
        for (std::size_t m = 0; m < kGroupSize[g]; ++m) {
          const std::size_t f = kGroupFields[g][m];
          ReadShared(gr, f, gr.Small(), 1, shared, b);
          fromGroup |= 1u << f;
        }
      }
      continue;
    }
    switch (tag & 3) {
      case kTagText: b.text[k] = r.Bytes(tag >> 2); break;
      case kTagDecimal: b.decimal = r.Number(); break;
      default: break;
    }
  }
  b.rest = r;
  return b;
}

void SpotStoreRing::Pack(const StoredSpot& s, Slot& p) {
  const std::int32_t oldStamp = p.epochMinutes;
  stamped_ -= oldStamp != 0;
  stamped_ += s.epochMinutes != 0;
  p.epochMinutes = s.epochMinutes;
  p.hops = s.hops;
  if (p.block != kNoBlock) {
    in_->blocks.Free(p.block, BlockBytes(in_->blocks.At(p.block)));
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
  std::uint64_t freqCode = 0;
  const bool freqDecimal = count > kFreqField && DecimalNumber(fields[kFreqField], freqCode);
  // Fields that are no text in the block: the texts beside the record never point at them.
  const auto notInPlace = [&](std::size_t k) {
    return (k == kTimeField && !time.empty() && fields[k] == time) || (k == kStampField && fields[k] == stamp) ||
           (k == kFreqField && freqDecimal);
  };

  std::uint32_t header = 0;
  core::Freq fromRecord;
  if (count <= kFreqField || !FreqOfField(fields[kFreqField], fromRecord) || fromRecord != s.frequency) {
    header |= kFreqKept;
  }
  bool likely = true;
  for (std::size_t t = 0; t < kTexts && likely; ++t) {
    const std::size_t k = kLikelyField[t];
    likely = texts[t] == field(k) && !(k < count && notInPlace(k));
  }
  if (likely) header |= kTextsLikely;
  if (count > kStampField && fields[kStampField] == stamp) header |= kStampMarked;

  std::string out;
  out.reserve(s.record.size() + 24);
  PutNumber(out, (count << kHeaderBits) | header);
  PutNumber(out, static_cast<std::uint32_t>(s.flags));
  PutNumber(out, ZigZag(s.minute));
  if (header & kFreqKept) PutNumber(out, ZigZag(s.frequency.units));
  // A shared field's tag (with tagBits bits) and text.
  const auto putShared = [&](std::string& to, std::size_t k, unsigned tagBits) {
    const std::string_view f = fields[k];
    std::uint32_t& room = k == kCommentField ? in_->commentRoom : in_->sharedRoom;
    const std::uint32_t id = f.empty() ? UINT32_MAX : in_->shared[k].Id(f, room);
    if (id != UINT32_MAX) {
      PutNumber(to, std::uint64_t{id} << tagBits | 1);
    } else {
      PutNumber(to, std::uint64_t{f.size()} << tagBits);
      to.append(f);
    }
  };
  std::uint32_t inGroup = 0;  // fields written with their group
  for (std::size_t k = 0; k < count; ++k) {
    if (inGroup & (1u << k)) continue;
    const bool own = k >= kSharedFields || kOwnField[k];
    if (!own) {
      const std::size_t g = GroupLedBy(k);
      if (g == kGroups) {
        putShared(out, k, 1);
        continue;
      }
      std::uint32_t id = UINT32_MAX;
      if (kGroupFields[g][kGroupSize[g] - 1] < count) {
        std::string text;
        for (std::size_t m = 0; m < kGroupSize[g]; ++m) putShared(text, kGroupFields[g][m], 1);
        id = in_->groups[g].Id(text, in_->groupRoom[g]);
      }
      if (id == UINT32_MAX) {
        putShared(out, k, 2);
        continue;
      }
      PutNumber(out, std::uint64_t{id} << 2 | kTagGroup);
      for (std::size_t m = 0; m < kGroupSize[g]; ++m) inGroup |= 1u << kGroupFields[g][m];
      continue;
    }
    const std::string_view f = fields[k];
    if (k == kTimeField && notInPlace(k)) {
      PutNumber(out, kTagTime);
    } else if (k == kStampField && notInPlace(k)) {
      PutNumber(out, kTagStamp);
    } else if (k == kFreqField && freqDecimal) {
      PutNumber(out, kTagDecimal);
      PutNumber(out, freqCode);
    } else {
      PutNumber(out, std::uint64_t{f.size()} << 2 | kTagText);
      out.append(f);
    }
  }
  // The other texts, each a reference to an equal record field where there is one.
  if (!(header & kTextsLikely)) {
    for (std::size_t t = 0; t < kTexts; ++t) {
      const std::string_view text = texts[t];
      std::size_t ref = count;
      if (!text.empty()) {
        const std::size_t likelyField = kLikelyField[t];
        if (likelyField < count && fields[likelyField] == text && !notInPlace(likelyField)) {
          ref = likelyField;
        } else {
          for (std::size_t k = 0; k < count; ++k) {
            if (fields[k] == text && !notInPlace(k)) {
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
  p.block = in_->blocks.Allocate(prefix.size() + out.size());
  char* at = in_->blocks.At(p.block);
  std::memcpy(at, prefix.data(), prefix.size());
  std::memcpy(at + prefix.size(), out.data(), out.size());
}

void SpotStoreRing::Unpack(const Slot& p, StoredSpot& s) const {
  s.epochMinutes = p.epochMinutes;
  s.hops = p.hops;
  std::string* texts[kTexts] = {&s.dxCall,       &s.spotter,  &s.comment,      &s.dxState,
                                &s.spotterState, &s.dxPrefix, &s.spotterPrefix};
  s.record.clear();
  s.frequency = core::Freq{};
  s.flags = 0;
  s.minute = 0;
  for (std::string* t : texts) t->clear();
  if (p.block == kNoBlock) return;

  BlockFields b = ReadBlock(in_->blocks.At(p.block), in_->shared, in_->groups);
  s.flags = b.flags;
  s.minute = b.minute;
  s.frequency = b.frequency;
  std::size_t offset[kMostFields];
  std::size_t length[kMostFields];
  for (std::uint32_t k = 0; k < b.count; ++k) {
    if (k > 0) s.record.push_back('^');
    offset[k] = s.record.size();
    const bool own = k >= kSharedFields || kOwnField[k];
    if (!own) {
      s.record.append(b.text[k]);
    } else {
      switch (b.tag[k] & 3) {
        case kTagText: s.record.append(b.text[k]); break;
        case kTagDecimal: {
          char buf[32];
          s.record.append(buf, DecimalText(b.decimal, buf));
          break;
        }
        case kTagTime: s.record.append(TimeText(b.minute)); break;
        default: s.record.append(std::to_string(p.epochMinutes)); break;
      }
    }
    length[k] = s.record.size() - offset[k];
  }
  const auto fieldText = [&](std::size_t k) {
    return k < b.count ? std::string_view(s.record).substr(offset[k], length[k]) : std::string_view();
  };
  if (!(b.header & kFreqKept)) FreqOfField(fieldText(kFreqField), s.frequency);
  for (std::size_t t = 0; t < kTexts; ++t) {
    if (b.header & kTextsLikely) {
      texts[t]->assign(fieldText(kLikelyField[t]));
      continue;
    }
    const std::uint32_t tag = b.rest.Small();
    if (tag & 1) {
      if ((tag >> 1) >= b.count) throw std::out_of_range("stored spot field");
      texts[t]->assign(fieldText(tag >> 1));
    } else {
      texts[t]->assign(b.rest.Bytes(tag >> 1));
    }
  }
}

StoredSpotView SpotStoreRing::View(int i) const {
  const Slot& p = SlotAt(i);
  StoredSpotView v;
  v.hops = p.hops;
  v.epochMinutes = p.epochMinutes;
  if (p.block == kNoBlock) return v;
  BlockFields b = ReadBlock(in_->blocks.At(p.block), in_->shared, in_->groups);
  v.frequency = b.frequency;
  if (!(b.header & kFreqKept)) {
    if ((b.tag[kFreqField] & 3) == kTagDecimal) {
      char buf[32];
      FreqOfField(std::string_view(buf, DecimalText(b.decimal, buf)), v.frequency);
    } else {
      FreqOfField(b.text[kFreqField], v.frequency);
    }
  }
  // The compared texts never point at a field that is not in place.
  std::string_view* texts[] = {&v.dxCall, &v.spotter, &v.comment};
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    if (b.header & kTextsLikely) {
      *texts[t] = kLikelyField[t] < b.count ? b.text[kLikelyField[t]] : std::string_view();
      continue;
    }
    const std::uint32_t tag = b.rest.Small();
    if (tag & 1) {
      if ((tag >> 1) >= b.count) throw std::out_of_range("stored spot field");
      *texts[t] = b.text[tag >> 1];
    } else {
      *texts[t] = b.rest.Bytes(tag >> 1);
    }
  }
  return v;
}

const StoredSpot SpotStoreRing::operator[](int i) const {
  StoredSpot s;
  Unpack(SlotAt(i), s);
  return s;
}

std::string SpotStoreRing::Record(int i) const {
  if (SlotAt(i).block == kNoBlock) return {};
  return (*this)[i].record;
}

bool SpotStoreRing::HasRecord(int i) const {
  const Slot& p = SlotAt(i);
  if (p.block == kNoBlock) return false;
  Reader r = Open(in_->blocks.At(p.block));
  return (r.Small() >> kHeaderBits) != 0;
}

// --- the DX call index

std::size_t SpotStoreRing::FindCall(std::string_view call, std::uint32_t hash) const {
  const std::vector<Internals::CallEntry>& table = in_->byCall;
  if (table.empty()) return std::string_view::npos;
  const std::size_t mask = table.size() - 1;
  for (std::size_t k = hash & mask;; k = (k + 1) & mask) {
    const Internals::CallEntry& e = table[k];
    if (e.value == 0) return std::string_view::npos;
    if (e.hash == hash && View(in_->FirstSlotOf(e)).dxCall == call) return k;
  }
}

std::span<const int> SpotStoreRing::SlotsOf(std::string_view call, int& single) const {
  const std::size_t k = FindCall(call, HashOf(call));
  if (k == std::string_view::npos) return {};
  const Internals::CallEntry& e = in_->byCall[k];
  if (e.value & 1) {
    single = static_cast<int>(e.value >> 2);
    return {&single, 1};
  }
  return in_->List(e.value);
}

void SpotStoreRing::AddToIndex(int i, std::string_view call) {
  if (call.empty()) return;
  Internals& in = *in_;
  const std::uint32_t hash = HashOf(call);
  const std::size_t found = FindCall(call, hash);
  if (found == std::string_view::npos) {
    if ((in.calls + 1) * 2 > in.byCall.size()) {
      std::vector<Internals::CallEntry> bigger(std::max<std::size_t>(in.byCall.size() * 2, 64));
      const std::size_t mask = bigger.size() - 1;
      for (const Internals::CallEntry& e : in.byCall) {
        if (e.value == 0) continue;
        std::size_t k = e.hash & mask;
        while (bigger[k].value != 0) k = (k + 1) & mask;
        bigger[k] = e;
      }
      in.byCall.swap(bigger);
    }
    const std::size_t mask = in.byCall.size() - 1;
    std::size_t k = hash & mask;
    while (in.byCall[k].value != 0) k = (k + 1) & mask;
    in.byCall[k] = {hash, static_cast<std::uint32_t>(i) << 2 | 1};
    ++in.calls;
    return;
  }
  Internals::CallEntry& e = in.byCall[found];
  if (e.value & 1) {
    const int other = static_cast<int>(e.value >> 2);
    if (other == i) return;
    const int two[2] = {std::min(other, i), std::max(other, i)};
    e.value = in.NewList(two, 2);
    return;
  }
  const std::span<int> at = in.List(e.value);
  // Slots are mostly taken in ascending order, so the place is nearly always the end.
  const auto place = at.back() < i ? at.end() : std::lower_bound(at.begin(), at.end(), i);
  if (place != at.end() && *place == i) return;
  const auto count = static_cast<std::uint32_t>(at.size());
  if (count < in.ListRoom(e.value)) {
    std::copy_backward(place, at.end(), at.end() + 1);
    *place = i;
    in.SetCount(e.value, count + 1);
    return;
  }
  std::vector<int> grown(at.begin(), place);
  grown.push_back(i);
  grown.insert(grown.end(), place, at.end());
  in.FreeList(e.value);
  e.value = in.NewList(grown, count * 2);
}

void SpotStoreRing::RemoveFromIndex(int i, std::string_view call) {
  if (call.empty()) return;
  Internals& in = *in_;
  const std::size_t found = FindCall(call, HashOf(call));
  if (found == std::string_view::npos) return;
  Internals::CallEntry& e = in.byCall[found];
  if (!(e.value & 1)) {
    const std::span<int> at = in.List(e.value);
    const auto it = std::lower_bound(at.begin(), at.end(), i);
    if (it == at.end() || *it != i) return;
    std::copy(it + 1, at.end(), it);
    const auto count = static_cast<std::uint32_t>(at.size() - 1);
    if (count == 1) {
      const int last = at.front();
      in.FreeList(e.value);
      e.value = static_cast<std::uint32_t>(last) << 2 | 1;
    } else if (count * 4 <= in.ListRoom(e.value) && count >= 2) {
      // A list that shrank to a quarter of its room moves to a smaller block.
      const std::vector<int> kept(at.begin(), at.begin() + count);
      in.FreeList(e.value);
      e.value = in.NewList(kept, count * 2);
    } else {
      in.SetCount(e.value, count);
    }
    return;
  }
  if (static_cast<int>(e.value >> 2) != i) return;
  // Linear probing: close the gap by moving back the entries that probed past it.
  const std::size_t mask = in.byCall.size() - 1;
  std::size_t gap = found;
  for (std::size_t k = (gap + 1) & mask; in.byCall[k].value != 0; k = (k + 1) & mask) {
    const std::size_t home = in.byCall[k].hash & mask;
    // The entry at k may fill the gap when its home is not in (gap, k].
    if (((k - home) & mask) >= ((k - gap) & mask)) {
      in.byCall[gap] = in.byCall[k];
      gap = k;
    }
  }
  in.byCall[gap] = Internals::CallEntry{};
  --in.calls;
}

// --- writing

void SpotStoreRing::Write(int i, const StoredSpot& spot) {
  Slot& p = SlotAt(i);
  // The old call leaves the index while the slot still holds it: the index finds a
  // call's entry by reading one of its slots.
  const std::string oldDx(p.block == kNoBlock ? std::string_view() : View(i).dxCall);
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
    Reader r = Open(in_->blocks.At(p.block));
    if (r.Small() & kStampMarked) {
      // The record spells the old stamp: it keeps it.
      StoredSpot s = (*this)[i];
      s.epochMinutes = epochMinutes;
      Write(i, s);
      return;
    }
  }
  stamped_ -= p.epochMinutes != 0;
  stamped_ += epochMinutes != 0;
  p.epochMinutes = epochMinutes;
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
  std::size_t bytes = slots_.capacity() * sizeof(Slot) + in_->blocks.BytesHeld() + in_->lists.BytesHeld() +
                      in_->byCall.capacity() * sizeof(Internals::CallEntry);
  for (const SharedTexts& t : in_->shared) bytes += t.BytesHeld();
  return bytes;
}

}  // namespace qz::bulletins
