#pragma once

#include <QString>

// Answers whether a component the windows use can be created, by its identifier.
class ComponentProvider
{
public:
    virtual ~ComponentProvider() = default;

    virtual bool isAvailable(const QString &identifier) = 0;
};

// The socket, tray, skin, common-controls and common-dialog components are parts of Qt that
// the program is linked with, so each of them is always there.
class BuiltInComponents final : public ComponentProvider
{
public:
    bool isAvailable(const QString &identifier) override;
};
