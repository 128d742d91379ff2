// The component base class: an owner deletes the components it owns.
#pragma once

#include <string>
#include <vector>

namespace velt {

class TComponent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    // Frees the owned components (last created first) and leaves the owner's list.
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int i) const;  // 0-based; nullptr outside

    // Copies the state of Source. The base class knows no state and raises
    // EConvertError ("Cannot assign a X to a Y"); subclasses copy from their own class
    // and hand anything else to this base.
    virtual void Assign(const TComponent& Source);

    // Class name for messages, for example "TMetaData".
    virtual std::string ClassName() const;

    std::string Name;

protected:
    [[noreturn]] void AssignError(const TComponent* Source) const;

private:
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
};

}  // namespace velt
