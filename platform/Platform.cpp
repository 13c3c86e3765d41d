// The platform layer: outside services and the desktop frontend.
namespace Velmora::Platform {}
