/*
 * Ties the reconnect timer's ticks to their handler when the feeds are built, and disarms
 * delayed-spot timers.
 */
#include "feeds/feeds.h"

#include "app/node.h"

namespace qz::feeds {

Feeds::Feeds(Node& node) : tmrConnect(platform::MakeTimers<1>(node.loop)), node_(node) {
  tmrConnect[0].OnTick([this] { tmrConnect_Timer(0); });
}

void Feeds::RunDelayedSkimmerSpot(int index) {
  node_.scheduler.Timer1[index].Enabled(false);
}

}  // namespace qz::feeds
