// The module's application object. Hosts that load the library expect one
// global object per module, built at load and destroyed at unload; it has no
// work of its own and nothing calls it.

namespace velkfile {
namespace {

class CVelkFileApp {
 public:
  CVelkFileApp() = default;
  CVelkFileApp(const CVelkFileApp&) = delete;
  CVelkFileApp& operator=(const CVelkFileApp&) = delete;
};

[[maybe_unused]] const CVelkFileApp theApp;

}  // namespace
}  // namespace velkfile
