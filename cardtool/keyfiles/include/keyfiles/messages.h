// The texts the windows show for the loaders' codes.
#pragma once

namespace keyfiles {

// Which window shows the text: the import and the certificate update word some rows apart.
enum class LoadMessages { Import, CertificateUpdate };

// A printf format with one %s (the operation text) for a loader code, or null when the code is
// none of the loaders' and the caller's own table applies.
const char* loadErrorFormat(int code, LoadMessages window);

}  // namespace keyfiles
