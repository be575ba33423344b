#pragma once

typedef struct _GMimeStream GMimeStream;

namespace zarvo::mail {

class ArrivingFile;

// A seekable GMime stream over the file open as fd (which it closes), whose reads wait for
// the bytes the gate lets through.
GMimeStream* newArrivingStream(int fd, ArrivingFile& gate);

}  // namespace zarvo::mail
