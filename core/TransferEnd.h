#pragma once
// How a transfer ended, for the lists that keep its row afterwards.

namespace tdv::core {

enum class TransferEnd { Completed, Failed, Cancelled };

}  // namespace tdv::core
