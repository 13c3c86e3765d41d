// Scene objects, components and scenes: ownership, activation and lookup.
#include "engine/Scene.h"

#include <cxxabi.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/Fields.h"
#include "engine/Runtime.h"
#include "engine/SceneFile.h"

namespace Engine {

// Builds and searches the object tree: a scene owns its roots, each object owns its children and
// components, and plain pointers lead back up to parent, object and scene. Changes are stored in
// the tree first and passed to the SceneManager only when the scene is loaded, so a scene can be
// assembled without notifications. Activation is worked out by walking up the parents, and paths
// are names joined with slashes. Components also gather their named operations from their field
// declarations on first use.
SceneComponent::~SceneComponent() = default;


void SceneComponent::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // The flag is kept even when nothing is reported here, so it can be set while the scene is
    // still being built or a parent is inactive.
    if (!_object->GetScene().Loaded() || !_object->ActiveInHierarchy()) return;
    SceneManager& scenes = Rt().Scenes();
    if (enabled) scenes.EnableComponent(*this);
    else scenes.DisableComponent(*this);
}

TaskId SceneComponent::StartTask(Task task) { return Rt().Scheduler().Start(std::move(task), this); }
void SceneComponent::StopTask(TaskId id) { Rt().Scheduler().Stop(id); }
void SceneComponent::StopAllTasks() { Rt().Scheduler().StopAll(this); }
bool SceneComponent::IsTaskRunning(TaskId id) const { return Rt().Scheduler().IsRunning(id); }

// Gathers the declared operations once. The flag is set before DeclareFields runs, so a
// BindOperation call made from inside it does not start the collection again; emplace then keeps
// that earlier binding over a declared one of the same name.
void SceneComponent::CollectOperations() const {
    if (_operationsCollected) return;
    _operationsCollected = true;
    Fields fields;
    const_cast<SceneComponent*>(this)->DeclareFields(fields);
    for (auto& [name, fn] : fields.Operations()) _operations.emplace(name, std::move(fn));
}

void SceneComponent::BindOperation(std::string name, std::function<void()> fn) {
    CollectOperations();
    // Assignment replaces a declared operation of the same name, where emplace would have kept it.
    _operations[std::move(name)] = std::move(fn);
}

bool SceneComponent::HasOperation(std::string_view name) const {
    CollectOperations();
    return _operations.count(std::string(name)) > 0;
}

bool SceneComponent::InvokeOperation(std::string_view name) {
    CollectOperations();
    auto it = _operations.find(std::string(name));
    if (it == _operations.end()) return false;
    // A copy: the operation may rebind operations of this component.
    auto fn = it->second;
    fn();
    return true;
}

nlohmann::json SceneComponent::AssetKey(const std::string& field) const {
    auto it = _assetKeys.find(field);
    return it == _assetKeys.end() ? nlohmann::json() : nlohmann::json(it->second);
}

std::string SceneComponent::TypeName() const {
    if (std::string name = ComponentTypes::NameOf(*this); !name.empty()) return name;
    // A type no file names (made in code only): its class name.
    int status = 0;
    const char* mangled = typeid(*this).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // __cxa_demangle allocates its result with malloc, so it is freed here, after name has copied
    // it; on failure the pointer is null and free does nothing.
    std::free(demangled);
    // Show the class name without its namespaces.
    const auto colon = name.rfind("::");
    // A class Game::Shop shows as Shop.
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

void SceneComponent::Dump(nlohmann::json& out) const {
    out["enabled"] = _enabled;
    Fields fields;
    const_cast<SceneComponent*>(this)->DeclareFields(fields);
    // A declared field named "enabled" would overwrite the flag written above.
    for (const auto& f : fields.List()) out[f.name] = f.get(*this);
}

SceneObject::SceneObject(std::string name, Scene* scene, SceneObject* parent)
    : _name(std::move(name)), _scene(scene), _parent(parent) {
    // FindPath splits at every slash, so an object with one in its name could not be found by
    // path.
    if (_name.find('/') != std::string::npos) throw std::invalid_argument("object names cannot hold '/': " + _name);
}

SceneObject::~SceneObject() = default;


// Only roots have a recorded space; a descendant takes that of the root it hangs under.
Engine::Space SceneObject::Space() const {
    const SceneObject* root = this;
    while (root->_parent) root = root->_parent;
    return _scene->SpaceOf(*root);
}

std::string SceneObject::Path() const {
    return _parent ? _parent->Path() + "/" + _name : _name;
}

bool SceneObject::ActiveInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->_parent)
        if (!o->_active) return false;
    return true;
}

void SceneObject::SetLandscapeRect(const Transform& rect) {
    // _otherRect holds whichever rectangle is not in use; UseLayout(true) swaps this one into
    // transform.
    _otherRect = std::make_unique<Transform>(rect);
    _landscapeInUse = false;
}

void SceneObject::UseLayout(bool landscape) {
    // Calling again with the same orientation must do nothing, since a second swap would undo the
    // first.
    if (!_otherRect || _landscapeInUse == landscape) return;
    // The rectangle moves; the scale is the object's own (a window's opening animates it).
    Transform& other = *_otherRect;
    std::swap(transform.anchorMin, other.anchorMin);
    std::swap(transform.anchorMax, other.anchorMax);
    std::swap(transform.pivot, other.pivot);
    std::swap(transform.position, other.position);
    std::swap(transform.size, other.size);
    _landscapeInUse = landscape;
}

void SceneObject::SetActive(bool active) {
    if (_active == active) return;
    // Read before _active changes, because the answer depends on it. Under an inactive parent it
    // is false both before and after, so PropagateActive reports nothing.
    const bool was = ActiveInHierarchy();
    _active = active;
    PropagateActive(was);
}

void SceneObject::PropagateActive(bool was) {
    const bool now = ActiveInHierarchy();
    if (was == now || !_scene->Loaded()) return;
    Rt().Scenes().ObjectActiveChanged(*this, now);
}

SceneObject& SceneObject::CreateChild(std::string name) {
    auto child = std::unique_ptr<SceneObject>(new SceneObject(std::move(name), _scene, this));
    // Taken before the move empties child; the object stays at the same address when _children
    // grows.
    SceneObject& ref = *child;
    _children.push_back(std::move(child));
    if (_scene->Loaded()) Rt().Scenes().Invalidate();
    return ref;
}

SceneObject* SceneObject::Child(std::string_view name) const {
    // An object waiting to be destroyed is skipped, so a replacement of the same name is found
    // instead.
    for (const auto& c : _children)
        if (c->_name == name && !c->_destroyPending) return c.get();
    return nullptr;
}

// Takes one name per turn: "Panel/Button" finds Panel among the children, then Button under it. An
// empty path gives this object, and a missing step ends the loop with null. Only the first
// matching child is followed, even if a later one of the same name holds the rest.
SceneObject* SceneObject::FindPath(std::string_view path) const {
    const SceneObject* o = this;
    while (!path.empty() && o) {
        const auto slash = path.find('/');
        o = o->Child(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<SceneObject*>(o);
}

void SceneObject::Attach(std::unique_ptr<SceneComponent> c) {
    // Set before ComponentAdded, so the component already knows its object when the manager
    // receives it.
    c->_object = this;
    SceneComponent& ref = *c;
    _components.push_back(std::move(c));
    if (_scene->Loaded()) Rt().Scenes().ComponentAdded(ref);
}

// Parents come before their children, and children added during the visit are visited too, since
// the size is read again each turn.
void SceneObject::Visit(const std::function<void(SceneObject&)>& fn) {
    fn(*this);
    // Index loop: a visitor may add children.
    for (size_t i = 0; i < _children.size(); ++i) _children[i]->Visit(fn);
}

Scene::Scene(Runtime& rt, std::string name, int buildIndex) : _rt(&rt), _name(std::move(name)), _buildIndex(buildIndex) {}
Scene::~Scene() = default;

SceneObject& Scene::CreateObject(std::string name, Engine::Space space) {
    auto o = std::unique_ptr<SceneObject>(new SceneObject(std::move(name), this, nullptr));
    SceneObject& ref = *o;
    _spaces[&ref] = space;
    _roots.push_back(std::move(o));
    if (_loaded) _rt->Scenes().Invalidate();
    return ref;
}

SceneObject* Scene::FindPath(std::string_view path) const {
    const auto slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    for (const auto& r : _roots) {
        if (r->Name() != head || r->_destroyPending) continue;
        if (slash == std::string_view::npos) return r.get();
        // Unlike the search among children, a root without the rest of the path does not end the
        // search: the next root of the same name is tried.
        if (auto* found = r->FindPath(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

Engine::Space Scene::SpaceOf(const SceneObject& root) const {
    auto it = _spaces.find(&root);
    return it == _spaces.end() ? Engine::Space::Screen : it->second;
}

}  // namespace Engine
