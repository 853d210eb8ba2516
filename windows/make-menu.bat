@echo off
rem Makes the sample menu, MENU.G in the current folder, from the pictures
rem beside this file: each picture becomes a menu file of its own with
rem BMP2PM, PM_RAVI appends those to the first, and PM_VIEW shows the menu.
rem The first program that fails ends the run with its exit status.
setlocal
set "here=%~dp0"
set "bin=%~dp0..\bin"
"%bin%\BMP2PM.exe" "%here%home.bmp" "HOME" MENU.G
if %errorlevel% neq 0 goto end
call :entry next.bmp "NEXT PAGE"
if %errorlevel% neq 0 goto end
call :entry save.bmp "SAVE"
if %errorlevel% neq 0 goto end
call :entry info.bmp "INFO"
if %errorlevel% neq 0 goto end
call :entry stop.bmp "STOP"
if %errorlevel% neq 0 goto end
del entry.g
"%bin%\PM_VIEW.exe" MENU.G
:end
exit /b %errorlevel%

rem entry PICTURE COMMAND: appends the picture's entry to MENU.G.
:entry
"%bin%\BMP2PM.exe" "%here%%~1" %2 entry.g
if %errorlevel% neq 0 exit /b %errorlevel%
"%bin%\PM_RAVI.exe" entry.g MENU.G
exit /b %errorlevel%
