// The choice of lines to send.
#include "tally.h"

namespace quorvat::sync {

std::string tallySql(const std::string& prefix) {
    // coalesce makes an empty set tally as zeros, equal to a default LineTally, and sum skips
    // receptions without a receive time.
    return "count(*), coalesce(sum(" + prefix + "line), 0), coalesce(max(" + prefix +
           "line), 0), coalesce(sum(" + prefix + "received_ms % " + std::to_string(TimeModulus) +
           "), 0)";
}

std::optional<std::int64_t> linesToSend(const LineTally& giver, const LineTally& taker,
                                        const std::function<LineTally(std::int64_t)>& giverUpTo) {
    if (giver == taker) return std::nullopt;
    if (taker.count > 0 && taker.lastLine < giver.lastLine) {
        LineTally head = giverUpTo(taker.lastLine);
        head.lastLine = taker.lastLine;
        if (head == taker) return taker.lastLine;
    }
    return AllLines;
}

}  // namespace quorvat::sync
