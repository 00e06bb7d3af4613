#include "shell/win32/static_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace lumerik::shell::win32 {
namespace {

LUMERIK_COM_CLASSES_BEGIN

class StaticStream final : public ComObject<StaticStream, IStream> {
 public:
  StaticStream(std::string_view bytes, ULONGLONG position) : bytes_(bytes), position_(position) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // IStream extends ISequentialStream, which a reader may ask for by itself.
    if (object && riid == __uuidof(ISequentialStream)) {
      *object = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (!buffer && count != 0) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mutex_);
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(count, left()));
    if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return n == count ? S_OK : S_FALSE;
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
    std::lock_guard lock(mutex_);
    *copy = new StaticStream(bytes_, position_);
    return S_OK;
  }

 private:
  friend class ComObject<StaticStream, IStream>;
  ~StaticStream() = default;

  // Bytes from the position to the end; none once the position is past it.
  ULONGLONG left() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }

  const std::string_view bytes_;
  std::mutex mutex_;
  ULONGLONG position_;
};

LUMERIK_COM_CLASSES_END

}  // namespace

ComPtr<IStream> static_stream(std::string_view bytes) {
  return ComPtr<IStream>::adopt(new StaticStream(bytes, 0));
}

}  // namespace lumerik::shell::win32
