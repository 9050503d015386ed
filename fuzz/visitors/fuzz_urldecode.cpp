// UrlDecode on any text: never crashes, and text without "%" comes back unchanged.

#include "platform/gbk.h"
#include "visitors/urldecode.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = Gbk::decode(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QString decoded = UrlDecode(text);
    if (!text.contains(u'%') && decoded != text)
        std::abort();
    return 0;
}
