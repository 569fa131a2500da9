#include "main/dispatch.h"

namespace lumo {

// The method table arrives with the command service; until then every call fails.
void native(platform::AppHandle, std::string m, Json, std::function<void(NativeReply)> done) {
  done(Error{"不支持的操作：" + m});
}

}  // namespace lumo
