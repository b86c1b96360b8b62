#include "app/sysop_password.h"

#include <sodium.h>

#include <stdexcept>

namespace qz::app {

namespace {

void InitSodium() {
  // Safe to call any number of times; it only does work the first time.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

}  // namespace

std::string HashSysopPassword(std::string_view password) {
  InitSodium();
  char out[crypto_pwhash_STRBYTES];
  // The interactive limits keep a log-in check to a fraction of a second (on the link's
  // worker thread, away from the loop).
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("Out of memory hashing a sysop password");
  }
  return std::string(out);
}

bool IsSysopPasswordHash(std::string_view stored) {
  if (!stored.starts_with("$argon2") || stored.size() >= crypto_pwhash_STRBYTES) return false;
  InitSodium();
  const std::string text(stored);
  // -1 means the text is not a hash string libsodium understands.
  return crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool VerifySysopPassword(std::string_view stored, std::string_view typed) {
  if (stored.empty()) return false;
  if (!IsSysopPasswordHash(stored)) return stored == typed;
  const std::string hash(stored);
  return crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
}

}  // namespace qz::app
