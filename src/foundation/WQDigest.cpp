#include "foundation/WQDigest.h"

#include "foundation/VMStringCategory.h"

namespace WQDigest {

std::string md5Digest(std::string_view text) { return VMStringCategory::MD5(text); }

} // namespace WQDigest
