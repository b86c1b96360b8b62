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
constexpr std::uint32_t kMostFields = 32;

void PutNumber(std::string& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

struct Reader {
  const char* at;
  const char* end;
  std::uint32_t Number() {
    std::uint32_t v = 0;
    for (int shift = 0; at < end; shift += 7) {
      const auto b = static_cast<unsigned char>(*at++);
      v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    return v;
  }
  std::string_view Bytes(std::size_t n) {
    n = std::min<std::size_t>(n, static_cast<std::size_t>(end - at));
    const std::string_view s(at, n);
    at += n;
    return s;
  }
};

struct FieldSpan {
  std::uint32_t offset, length;
};

}  // namespace

void SpotStoreRing::Dimension(int maxSpots) {
  slots_.clear();
  slots_.shrink_to_fit();
  slots_.resize(static_cast<std::size_t>(std::max(maxSpots, 1)) + 1);
  byCall_.clear();
  shared_.clear();
  sharedIds_.clear();
  head = 0;
  SpotWindowStart = 0;
}

std::uint32_t SpotStoreRing::Shared(std::string_view text) {
  if (const auto found = sharedIds_.find(text); found != sharedIds_.end()) return found->second;
  if (shared_.size() >= kSharedMaxCount) return UINT32_MAX;
  const auto id = static_cast<std::uint32_t>(shared_.size());
  shared_.emplace_back(text);
  sharedIds_.emplace(shared_.back(), id);
  return id;
}

void SpotStoreRing::Pack(const StoredSpot& s, Packed& p) {
  p.flags = s.flags;
  p.epochMinutes = s.epochMinutes;
  p.minute = static_cast<std::int16_t>(s.minute);
  p.hops = s.hops;
  const std::string_view texts[] = {s.dxCall,       s.spotter,  s.comment,      s.dxState,
                                    s.spotterState, s.dxPrefix, s.spotterPrefix};
  bool anything = s.frequency.units != 0 || !s.record.empty();
  for (std::string_view t : texts) anything = anything || !t.empty();
  if (!anything) {
    p.block.reset();
    p.size = 0;
    return;
  }

  std::string out;
  out.reserve(s.record.size() + 48);
  char freq[8];
  std::memcpy(freq, &s.frequency.units, sizeof freq);
  out.append(freq, sizeof freq);

  // The record, field by field; remember where each field stands for the texts below.
  std::vector<std::string_view> fields;
  if (!s.record.empty()) {
    std::string_view rest = s.record;
    for (;;) {
      const std::size_t caret = rest.find('^');
      fields.push_back(rest.substr(0, caret));
      if (caret == std::string_view::npos) break;
      rest.remove_prefix(caret + 1);
    }
    // A record of more fields than any this node writes is kept whole, as one field.
    if (fields.size() > kMostFields) fields.assign(1, s.record);
  }
  PutNumber(out, static_cast<std::uint32_t>(fields.size()));
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string_view f = fields[k];
    const bool own = k < std::size(kOwnField) ? kOwnField[k] : true;
    if (!own && !f.empty() && f.size() <= kSharedMaxLength) {
      const std::uint32_t id = Shared(f);
      if (id != UINT32_MAX) {
        PutNumber(out, id * 2 + 1);
        continue;
      }
    }
    PutNumber(out, static_cast<std::uint32_t>(f.size()) * 2);
    out.append(f);
  }
  // The other texts, each a reference to an equal record field where there is one.
  static constexpr std::size_t kLikelyField[] = {2, 6, 5, 14, 15, 16, 17};
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    const std::string_view text = texts[t];
    std::size_t ref = fields.size();
    if (!text.empty()) {
      if (kLikelyField[t] < fields.size() && fields[kLikelyField[t]] == text) {
        ref = kLikelyField[t];
      } else {
        for (std::size_t k = 0; k < fields.size(); ++k) {
          if (fields[k] == text) {
            ref = k;
            break;
          }
        }
      }
    }
    if (ref < fields.size()) {
      PutNumber(out, static_cast<std::uint32_t>(ref) * 2 + 1);
    } else {
      PutNumber(out, static_cast<std::uint32_t>(text.size()) * 2);
      out.append(text);
    }
  }
  p.block = std::make_unique_for_overwrite<char[]>(out.size());
  std::memcpy(p.block.get(), out.data(), out.size());
  p.size = static_cast<std::uint32_t>(out.size());
}

void SpotStoreRing::Unpack(const Packed& p, StoredSpot& s) const {
  s.flags = p.flags;
  s.epochMinutes = p.epochMinutes;
  s.minute = p.minute;
  s.hops = p.hops;
  std::string* texts[] = {&s.dxCall, &s.spotter, &s.comment, &s.dxState, &s.spotterState, &s.dxPrefix, &s.spotterPrefix};
  s.record.clear();
  s.frequency = core::Freq{};
  for (std::string* t : texts) t->clear();
  if (!p.block) return;

  Reader r{p.block.get(), p.block.get() + p.size};
  std::memcpy(&s.frequency.units, r.Bytes(8).data(), 8);
  const std::uint32_t count = r.Number();
  std::vector<FieldSpan> spans;
  spans.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    if (k > 0) s.record.push_back('^');
    const std::uint32_t tag = r.Number();
    const std::string_view f = (tag & 1) ? std::string_view(shared_.at(tag >> 1)) : r.Bytes(tag >> 1);
    spans.push_back({static_cast<std::uint32_t>(s.record.size()), static_cast<std::uint32_t>(f.size())});
    s.record.append(f);
  }
  for (std::string* t : texts) {
    const std::uint32_t tag = r.Number();
    if (tag & 1) {
      const FieldSpan& span = spans.at(tag >> 1);
      t->assign(s.record, span.offset, span.length);
    } else {
      t->assign(r.Bytes(tag >> 1));
    }
  }
}

std::string SpotStoreRing::DxCallOf(const Packed& p) const {
  if (!p.block) return {};
  StoredSpot s;
  Unpack(p, s);
  return std::move(s.dxCall);
}

StoredSpotView SpotStoreRing::View(int i) const {
  const Packed& p = Slot(i);
  StoredSpotView v;
  v.hops = p.hops;
  v.epochMinutes = p.epochMinutes;
  if (!p.block) return v;
  Reader r{p.block.get(), p.block.get() + p.size};
  std::memcpy(&v.frequency.units, r.Bytes(8).data(), 8);
  const std::uint32_t count = r.Number();
  if (count > kMostFields) throw std::out_of_range("stored spot fields");
  std::string_view fields[kMostFields];
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t tag = r.Number();
    fields[k] = (tag & 1) ? std::string_view(shared_.at(tag >> 1)) : r.Bytes(tag >> 1);
  }
  std::string_view* texts[] = {&v.dxCall, &v.spotter, &v.comment};
  for (std::string_view* t : texts) {
    const std::uint32_t tag = r.Number();
    if (tag & 1) {
      if ((tag >> 1) >= count) throw std::out_of_range("stored spot field");
      *t = fields[tag >> 1];
    } else {
      *t = r.Bytes(tag >> 1);
    }
  }
  return v;
}

const StoredSpot SpotStoreRing::operator[](int i) const {
  StoredSpot s;
  Unpack(Slot(i), s);
  return s;
}

std::string SpotStoreRing::Record(int i) const {
  const Packed& p = Slot(i);
  if (!p.block) return {};
  Reader r{p.block.get() + 8, p.block.get() + p.size};
  const std::uint32_t count = r.Number();
  std::string record;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (k > 0) record.push_back('^');
    const std::uint32_t tag = r.Number();
    record.append((tag & 1) ? std::string_view(shared_.at(tag >> 1)) : r.Bytes(tag >> 1));
  }
  return record;
}

bool SpotStoreRing::HasRecord(int i) const {
  const Packed& p = Slot(i);
  if (!p.block) return false;
  Reader r{p.block.get() + 8, p.block.get() + p.size};
  return r.Number() != 0;
}

void SpotStoreRing::Index(int i, std::string_view oldDx, std::string_view newDx) {
  if (oldDx == newDx) return;
  if (!oldDx.empty()) {
    if (const auto found = byCall_.find(oldDx); found != byCall_.end()) {
      std::vector<int>& at = found->second;
      const auto it = std::lower_bound(at.begin(), at.end(), i);
      if (it != at.end() && *it == i) at.erase(it);
      if (at.empty()) byCall_.erase(found);
    }
  }
  if (!newDx.empty()) {
    auto found = byCall_.find(newDx);
    if (found == byCall_.end()) found = byCall_.emplace(std::string(newDx), std::vector<int>{}).first;
    std::vector<int>& at = found->second;
    // Slots are mostly taken in ascending order, so the place is nearly always the end.
    if (at.empty() || at.back() < i) {
      at.push_back(i);
    } else {
      const auto it = std::lower_bound(at.begin(), at.end(), i);
      if (it == at.end() || *it != i) at.insert(it, i);
    }
  }
}

void SpotStoreRing::Put(int i, const StoredSpot& spot) {
  Packed& p = Slot(i);
  const std::string oldDx = DxCallOf(p);
  Pack(spot, p);
  Index(i, oldDx, spot.dxCall);
}

void SpotStoreRing::SetComparison(int i, std::string_view dxCall, core::Freq frequency, std::string_view spotter,
                                  std::string_view comment, std::uint8_t hops, std::int32_t minute,
                                  std::int32_t flags) {
  StoredSpot s = (*this)[i];
  const std::string oldDx = s.dxCall;
  s.dxCall.assign(dxCall);
  s.frequency = frequency;
  s.spotter.assign(spotter);
  s.comment.assign(comment);
  s.hops = hops;
  s.minute = minute;
  s.flags = flags;
  Pack(s, Slot(i));
  Index(i, oldDx, s.dxCall);
}

void SpotStoreRing::SetLookup(int i, std::int32_t flags, std::string_view dxState, std::string_view spotterState,
                              std::string_view dxPrefix, std::string_view spotterPrefix) {
  StoredSpot s = (*this)[i];
  s.flags = flags;
  s.dxState.assign(dxState);
  s.spotterState.assign(spotterState);
  s.dxPrefix.assign(dxPrefix);
  s.spotterPrefix.assign(spotterPrefix);
  Pack(s, Slot(i));
}

void SpotStoreRing::SetRecord(int i, std::string_view record) {
  StoredSpot s = (*this)[i];
  s.record.assign(record);
  Pack(s, Slot(i));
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
  std::size_t bytes = slots_.capacity() * sizeof(Packed);
  for (const Packed& p : slots_) bytes += p.size;
  for (const std::string& s : shared_) bytes += sizeof(std::string) + s.capacity() + 16;
  for (const auto& [call, at] : byCall_) bytes += sizeof(std::string) + call.capacity() + at.capacity() * sizeof(int) + 64;
  return bytes;
}

}  // namespace qz::bulletins
