// SPDX-License-Identifier: MIT
// The Windows end of the COM port tests: sends the status request on COM<n> at 9600 8N1 and
// prints how many bytes the reply window brought.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in \n, as the Linux side reads them
    if (argc != 2) {
        std::fprintf(stderr, "usage: com_probe N\n");
        return 2;
    }
    const std::string name = std::string("\\\\.\\COM") + argv[1];
    HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::printf("open error %lu\n", GetLastError());
        return 1;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS at_once{MAXDWORD, 0, 0, 0, 1000};
    if (!GetCommState(port, &dcb)) {
        std::printf("line error %lu\n", GetLastError());
        return 1;
    }
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    const unsigned char request[] = {0x02, 0x10, 0xFF, 0xFF, 0x03};
    DWORD written = 0;
    if (!SetCommState(port, &dcb) || !SetCommTimeouts(port, &at_once) ||
        !PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR) ||
        !WriteFile(port, request, sizeof request, &written, nullptr)) {
        std::printf("line error %lu\n", GetLastError());
        return 1;
    }
    Sleep(200);  // the reply window
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status)) {
        std::printf("line error %lu\n", GetLastError());
        return 1;
    }
    std::printf("%lu\n", status.cbInQue);
    CloseHandle(port);
    return 0;
}
