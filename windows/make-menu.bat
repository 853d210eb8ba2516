@echo off
rem Makes the sample menu, MENU.G in the current folder, from the menu list
rem beside this file, menu.lst, with PM_MAKE; PM_VIEW then shows the menu.
rem A program that fails ends the run with its exit status.
setlocal
set "here=%~dp0"
set "bin=%~dp0..\bin"
"%bin%\PM_MAKE.exe" "%here%menu.lst" MENU.G
if %errorlevel% neq 0 goto end
"%bin%\PM_VIEW.exe" MENU.G
:end
exit /b %errorlevel%
