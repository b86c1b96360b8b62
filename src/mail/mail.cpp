#include "mail/mail.h"

#include "app/node.h"

namespace qz::mail {

Mail::Mail(Node& node) : node_(node) {}

}  // namespace qz::mail
