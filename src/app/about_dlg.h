// The About box on template 100: the program's name and version.
#pragma once

#include "app/resource.h"
#include "framework/framework.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    enum { IDD = IDD_ABOUTBOX };

    DECLARE_MESSAGE_MAP()
};
