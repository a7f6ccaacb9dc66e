// The error record of the karaoke audio code: the operation that failed and
// the audio layer's status. Thrown inside the player's and the render's
// set-up steps and caught at the edge of each operation, which logs it as
// "Error: %s (%s)"; it never reaches their callers.
#pragma once

#include <cstdint>
#include <string>

class CAXException {
public:
    CAXException(const char* operation, int32_t error);

    // Four printable status bytes in single quotes, else "%d" from -199999 to
    // 199999, else "0x%x".
    static std::string FormatError(int32_t error);
    // Logs "Error: operation (status)".
    void Log() const;

    char mOperation[256];
    const int32_t mError;
};

// Throws a CAXException when the status is not 0.
inline void XThrowIfError(int32_t error, const char* operation)
{
    if (error != 0)
        throw CAXException(operation, error);
}
