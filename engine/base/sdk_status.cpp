/*
 * Maps a status to its fixed English text by searching one constant table from top to bottom. The
 * table stores codes in their unsigned form, while callers hold the signed one, so the lookup
 * converts the status before comparing. The result points at a string literal: it stays valid for
 * the whole run and must not be freed or changed. A failure code without a row in the table falls
 * through to the general text.
 */
#include "engine/base/sdk_status.h"

namespace {

// The code is unsigned because a literal such as 0x80000000 does not fit int32_t, and brace
// initialisation rejects a narrowing constant.
struct StatusText {
    uint32_t code;
    const char* text;
};

// The texts are the engine's own wording, spelling included: hosts show them as they are.
constexpr StatusText kStatusTexts[] = {
    {0x80000000, "Invalid argument"},
    {0x80000001, "Memory allocation failed."},
    {0x80000002, "Thread creation failed"},
    {0x80000003, "System init failed"},
    {0x80000004, "Network system failed"},
    {0x80000010, "File not found"},
    {0x80000011, "File creation failed"},
    {0x80000012, "File read failed"},
    {0x80000013, "File write failed"},
    {0x80000015, "File position out of range"},
    {0x80000016, "Unsupported function"},
    {0x80000017, "Random access failed"},
    {0x80000018, "Unsupported URL"},
    {0x80000019, "Unsupported file"},
    {0x8000001A, "Stream syntax error"},
    {0x80000020, "Encryption file"},
    {0x80000022, "Expired file"},
    {0x80000030, "Unsupported audio codec"},
    {0x80000031, "Unsupported video codec"},
    {0x80000032, "Unsupported text codec"},
    {0x80000033, "Audio decoder init failed"},
    {0x80000034, "Video decoder init failed"},
    {0x80000035, "Text decoder init failed"},
    {0x80000036, "Audio encoder init failed"},
    {0x80000037, "Video encoder init failed"},
    {0x80000038, "Text encoder init failed"},
    {0x80000039, "Audio input device init failed"},
    {0x8000003A, "Video input device init failed"},
    {0x8000003B, "Audio output device init failed"},
    {0x8000003C, "Video output device init failed"},
    {0x80000040, "Socket creation failed"},
    {0x80000041, "Protocol syntax error"},
    {0x80000042, "Send error"},
    {0x80000043, "Recv error"},
    {0x80000044, "Time out is occurerd"},
    {0x80000045, "Internal server error"},
    {0x80000046, "No connection to server"},
    {0x80000047, "Disconnected from sever"},
    {0x80000048, "No response from server"},
    {0x80000049, "No data is received from server"},
    {0x8000004A, "Invalid request"},
    {0x8000004B, "Acception from client is denied"},
    {0x8000004C, "Disconnected from client"},
    {0x8000004D, "No request from client"},
    {0x8000004F, "Requested URL is moved."},
    {0x80000050, "Authorization failed"},
    {0x80000051, "Buffer too small"},
    {0x80000053, "Data not yet available"},
    {0x80000054, "End of track"},
    {0x80000055, "Input used up"},
    {0x80000056, "Output full, input left"},
    {0x80000057, "No such track"},
    {0x80000058, "No picture decoded"},
    {0x80000059, "Picture size changed"},
    {0x8000005A, "Picture late"},
    {0x8000005B, "Picture early"},
};

}  // namespace

const char* SdkStatusText(SdkStatus status) {
    // The conversion keeps the bit pattern: -2147483632 becomes 0x80000010 and finds "File not
    // found".
    const auto code = static_cast<uint32_t>(status);
    // With one row per code the order of the rows does not affect the result.
    for (const StatusText& entry : kStatusTexts) {
        if (entry.code == code)
            return entry.text;
    }
    // Zero, positive counts and gaps in the table such as 0x80000014 end here, so the caller gets
    // a printable string and not null.
    return "Unknown error";
}
