#include "shell/win32/static_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace lumerik::shell::win32 {
namespace {

LUMERIK_COM_CLASSES_BEGIN

// Agile: the web view reads a response's body on a thread of its own, and every call here is
// safe from any thread (one lock), so the stream says so (IAgileObject) and is handed to other
// apartments as the same pointer by the free-threaded marshaler, never through a proxy that
// would call back into the main thread for each read.
class StaticStream final : public ComObject<StaticStream, IStream, IAgileObject> {
 public:
  StaticStream(std::string_view bytes, ULONGLONG position) : bytes_(bytes), position_(position) {}

  // Right after construction, before the object is handed out.
  HRESULT aggregate_marshaler() {
    return CoCreateFreeThreadedMarshaler(static_cast<IStream*>(this), marshaler_.put());
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // IStream extends ISequentialStream, which a reader may ask for by itself.
    if (riid == __uuidof(ISequentialStream)) {
      *object = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    if (riid == __uuidof(IMarshal) && marshaler_) return marshaler_->QueryInterface(riid, object);
    return ComObject::QueryInterface(riid, object);
  }

  // S_OK whenever bytes are delivered, fewer than asked included; S_FALSE only once nothing is
  // left. A reader of a response body reads on while it gets S_OK, so a short last read must
  // not end the body early.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (!buffer && count != 0) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(count, left()));
    if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return n != 0 || count == 0 ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* new_position) override {
    std::lock_guard lock(mutex_);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(bytes_.size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // Before the start, or past what a position can hold.
    if (move.QuadPart < -base || (move.QuadPart > 0 && move.QuadPart > LLONG_MAX - base))
      return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(base + move.QuadPart);
    if (new_position) new_position->QuadPart = position_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    ULONGLONG to_copy = std::min<ULONGLONG>(count.QuadPart, left());
    ULONGLONG done = 0, taken = 0;
    HRESULT result = S_OK;
    while (to_copy != 0) {
      const ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(to_copy, 1u << 30));
      ULONG wrote = 0;
      result = target->Write(bytes_.data() + position_, chunk, &wrote);
      taken += chunk;
      done += wrote;
      position_ += chunk;
      to_copy -= chunk;
      if (FAILED(result)) break;
    }
    if (read) read->QuadPart = taken;
    if (written) written->QuadPart = done;
    return result;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    stat->grfMode = STGM_READ | STGM_SHARE_DENY_WRITE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
    if (!copy) return STG_E_INVALIDPOINTER;
    *copy = nullptr;
    ULONGLONG position = 0;
    {
      std::lock_guard lock(mutex_);
      position = position_;
    }
    auto clone = make(bytes_, position);
    if (!clone) return E_OUTOFMEMORY;
    *copy = clone.detach();
    return S_OK;
  }

  // A new stream, with its marshaler; empty when the marshaler cannot be made.
  static ComPtr<IStream> make(std::string_view bytes, ULONGLONG position) {
    auto* stream = new StaticStream(bytes, position);
    auto owned = ComPtr<IStream>::adopt(stream);
    if (FAILED(stream->aggregate_marshaler())) return nullptr;
    return owned;
  }

 private:
  friend ComObject;
  ~StaticStream() = default;

  // Bytes from the position to the end; none once the position is past it.
  ULONGLONG left() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }

  const std::string_view bytes_;
  ComPtr<IUnknown> marshaler_;  // the free-threaded marshaler, aggregated
  std::mutex mutex_;
  ULONGLONG position_;
};

LUMERIK_COM_CLASSES_END

}  // namespace

ComPtr<IStream> static_stream(std::string_view bytes) {
  return StaticStream::make(bytes, 0);
}

}  // namespace lumerik::shell::win32
