// The read-only stream that hands the web view the bytes carried in the executable, used the
// way a reader of a response body uses a stream: through the system's own interfaces, and
// against what SHCreateMemStream answers for the same calls.

#include "shell/win32/static_stream.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>

namespace lumerik::shell::win32 {
namespace {

std::string read_all(IStream* stream, ULONG chunk) {
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    ULONG read = 0;
    const HRESULT result = stream->Read(buffer.data(), chunk, &read);
    EXPECT_TRUE(result == S_OK || result == S_FALSE) << std::hex << result;
    out.append(buffer.data(), read);
    if (result == S_FALSE || read == 0) return out;
  }
}

ULONGLONG seek(IStream* stream, LONGLONG move, DWORD origin, HRESULT expected = S_OK) {
  LARGE_INTEGER offset;
  offset.QuadPart = move;
  ULARGE_INTEGER position{};
  EXPECT_EQ(stream->Seek(offset, origin, &position), expected) << move << " from " << origin;
  return position.QuadPart;
}

TEST(StaticStream, ReadsSeeksAndClonesLikeAMemoryStreamWithoutOwningTheBytes) {
  static const std::string bytes =
      std::string("<!doctype html>\0\xff tail", 21) + std::string(70000, 'x');
  ComPtr<IStream> ours = static_stream(bytes);
  ComPtr<IStream> system = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  for (IStream* stream : {ours.get(), system.get()}) {
    EXPECT_EQ(read_all(stream, 4096), bytes);
    EXPECT_EQ(read_all(stream, 10), "");  // at the end: nothing, S_FALSE

    EXPECT_EQ(seek(stream, 16, STREAM_SEEK_SET), 16u);
    EXPECT_EQ(seek(stream, 1, STREAM_SEEK_CUR), 17u);
    EXPECT_EQ(read_all(stream, 4).substr(0, 4), " tai");
    EXPECT_EQ(seek(stream, -5, STREAM_SEEK_END), bytes.size() - 5);
    EXPECT_EQ(read_all(stream, 100), "xxxxx");

    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, bytes.size());

    // A clone starts where the original stands and moves on its own (Wine's memory stream
    // has no Clone, so only ours is asked).
    seek(stream, 2, STREAM_SEEK_SET);
    if (stream == ours.get()) {
      ComPtr<IStream> clone;
      ASSERT_EQ(stream->Clone(clone.put()), S_OK);
      EXPECT_EQ(read_all(clone.get(), 7).substr(0, 7), "doctype");
      EXPECT_EQ(seek(stream, 0, STREAM_SEEK_CUR), 2u);
    }

    // CopyTo hands the rest to another stream.
    ComPtr<IStream> target = ComPtr<IStream>::adopt(SHCreateMemStream(nullptr, 0));
    ULARGE_INTEGER all, read{}, written{};
    all.QuadPart = ~0ull;
    ASSERT_EQ(stream->CopyTo(target.get(), all, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, bytes.size() - 2);
    EXPECT_EQ(written.QuadPart, bytes.size() - 2);
    seek(target.get(), 0, STREAM_SEEK_SET);
    EXPECT_EQ(read_all(target.get(), 65536), bytes.substr(2));

    ComPtr<ISequentialStream> sequential;
    EXPECT_EQ(stream->QueryInterface(__uuidof(ISequentialStream),
                                     reinterpret_cast<void**>(sequential.put())),
              S_OK);
  }

  // Ours refuses what would change the bytes or go before the start.
  seek(ours.get(), 3, STREAM_SEEK_SET);
  seek(ours.get(), -4, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(seek(ours.get(), 0, STREAM_SEEK_CUR), 3u);
  ULONG written = 1;
  EXPECT_EQ(ours->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(bytes[3], 'o');
}

}  // namespace
}  // namespace lumerik::shell::win32
