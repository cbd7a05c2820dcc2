// The replies the server gives of its own in more than one place.
#pragma once

namespace server_reply {
constexpr char kOk[] = "OK";
constexpr char kError[] = "E01";     // a request the server refuses
constexpr char kNoProcess[] = "W00"; // the halt reason when nothing is attached
} // namespace server_reply
