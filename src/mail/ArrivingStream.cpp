/*
 * Defines a GObject subclass of GMimeStream whose functions work on a descriptor and an
 * ArrivingFile held in one shared block. newArrivingStream makes the first stream, and substreams
 * cut from it share that block, each with its own position and bounds. Positions are absolute
 * offsets in the file, and a bound_end of -1 means the end is not known yet. Reading waits for
 * bytes, while asking an unbounded stream for its end or length waits for the whole file.
 */
#include "mail/ArrivingStream.h"

#include "mail/ArrivingFile.h"
#include "mail/GMimeSupport.h"

#include <cerrno>
#include <memory>
#include "platform/PosixFiles.h"

// A GMime stream over a file that is still arriving: reads wait for the bytes (ArrivingFile),
// and it stays seekable, so the parser keeps parts as ranges of the file instead of copies.

namespace {

// Closes the descriptor when the last stream using it goes. The gate is only borrowed and must
// outlive all those streams.
struct Shared {
    int fd = -1;
    zarvo::mail::ArrivingFile* gate = nullptr;
    ~Shared()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

extern "C" {

// The parent has to come first, so that a GMimeStream pointer can be cast to this type. GObject
// allocates the instance without running C++ constructors, hence a pointer to a shared_ptr,
// created and deleted by hand.
struct ZarvoArrivingStream {
    GMimeStream parent;
    std::shared_ptr<Shared>* shared;
};

struct ZarvoArrivingStreamClass {
    GMimeStreamClass parent_class;
};

G_DEFINE_TYPE(ZarvoArrivingStream, zarvo_arriving_stream, GMIME_TYPE_STREAM)
}

namespace {

Shared& sharedOf(GMimeStream* stream) { return **reinterpret_cast<ZarvoArrivingStream*>(stream)->shared; }

ssize_t streamRead(GMimeStream* stream, char* buf, size_t len)
{
    Shared& shared = sharedOf(stream);
    if (stream->bound_end != -1 && stream->position >= stream->bound_end)
        return 0;
    qint64 available = shared.gate->waitBeyond(stream->position);
    if (available == 0)
        return shared.gate->aborted() ? -1 : 0;
    // At position 90 with bound_end 100 and 50 bytes available, only 10 may be read.
    if (stream->bound_end != -1)
        available = qMin(available, stream->bound_end - stream->position);
    ssize_t n;
    do {
        // Reads at the stream's own position: the descriptor's file offset is common to all
        // substreams and is left alone.
        n = ::pread(shared.fd, buf, size_t(qMin<qint64>(available, qint64(len))), stream->position);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        stream->position += n;
    return n;
}

ssize_t streamWrite(GMimeStream*, const char*, size_t) { return -1; }

int streamFlush(GMimeStream*) { return 0; }

// The descriptor stays open, as other streams may still read from it; Shared closes it.
int streamClose(GMimeStream*) { return 0; }

gboolean streamEos(GMimeStream* stream)
{
    if (stream->bound_end != -1 && stream->position >= stream->bound_end)
        return TRUE;
    // Does not wait: while the file is still arriving this is false, even if the next read then
    // finds the end.
    return sharedOf(stream).gate->atEnd(stream->position);
}

int streamReset(GMimeStream* stream)
{
    stream->position = stream->bound_start;
    return 0;
}

gint64 endOf(GMimeStream* stream) { return stream->bound_end != -1 ? stream->bound_end : sharedOf(stream).gate->waitEnd(); }

// Seeking past the bytes that have arrived is allowed; the next read waits for them. Only a seek
// from the end of an unbounded stream blocks here. A refused seek leaves the position unchanged.
gint64 streamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence)
{
    gint64 real = offset;
    if (whence == GMIME_STREAM_SEEK_CUR)
        real = stream->position + offset;
    else if (whence == GMIME_STREAM_SEEK_END)
        real = endOf(stream) + offset;
    if (real < stream->bound_start || (stream->bound_end != -1 && real > stream->bound_end))
        return -1;
    stream->position = real;
    return real;
}

gint64 streamTell(GMimeStream* stream) { return stream->position; }

gint64 streamLength(GMimeStream* stream) { return endOf(stream) - stream->bound_start; }

GMimeStream* streamSubstream(GMimeStream* stream, gint64 start, gint64 end)
{
    auto* sub = static_cast<ZarvoArrivingStream*>(g_object_new(zarvo_arriving_stream_get_type(), nullptr));
    // A new shared_ptr to the same block, so the substream may outlive the stream it was cut from.
    sub->shared = new std::shared_ptr<Shared>(*reinterpret_cast<ZarvoArrivingStream*>(stream)->shared);
    g_mime_stream_construct(GMIME_STREAM(sub), start, end);
    return GMIME_STREAM(sub);
}

// Drops this stream's share first and calls the parent's finalize last, as GObject expects.
void streamFinalize(GObject* object)
{
    delete reinterpret_cast<ZarvoArrivingStream*>(object)->shared;
    G_OBJECT_CLASS(zarvo_arriving_stream_parent_class)->finalize(object);
}

}  // namespace

// Null until the creating function sets it; sharedOf must not be called before that.
static void zarvo_arriving_stream_init(ZarvoArrivingStream* stream) { stream->shared = nullptr; }

static void zarvo_arriving_stream_class_init(ZarvoArrivingStreamClass* klass)
{
    GMimeStreamClass* stream = GMIME_STREAM_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = streamFinalize;
    stream->read = streamRead;
    stream->write = streamWrite;
    stream->flush = streamFlush;
    stream->close = streamClose;
    stream->eos = streamEos;
    stream->reset = streamReset;
    stream->seek = streamSeek;
    stream->tell = streamTell;
    stream->length = streamLength;
    stream->substream = streamSubstream;
}

namespace zarvo::mail {

// Takes over fd, which the caller must not close afterwards. The caller owns the returned
// reference.
GMimeStream* newArrivingStream(int fd, ArrivingFile& gate)
{
    gmime::ensureInitialised();
    auto* stream = static_cast<ZarvoArrivingStream*>(g_object_new(zarvo_arriving_stream_get_type(), nullptr));
    auto shared = std::make_shared<Shared>();
    shared->fd = fd;
    shared->gate = &gate;
    stream->shared = new std::shared_ptr<Shared>(std::move(shared));
    // Starts at 0 with an open end, since the final size is not known yet.
    g_mime_stream_construct(GMIME_STREAM(stream), 0, -1);
    return GMIME_STREAM(stream);
}

}  // namespace zarvo::mail
