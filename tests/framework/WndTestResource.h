// Ids of the dialog templates compiled into the window tests.
#pragma once

#define IDD_TEST_MODAL 200
#define IDD_TEST_PAGE 201
#define IDC_TEST_EDIT 1001
