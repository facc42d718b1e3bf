// The application object: prepares the framework, runs the main dialog
// modally and ends the program when the dialog closes.
#pragma once

#include "framework/framework.h"

class Czelvorn上位机程序App : public CWinApp {
public:
    Czelvorn上位机程序App();
    ~Czelvorn上位机程序App() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern Czelvorn上位机程序App appInstance;
