@echo off 
ATTRIB -r "\tmp\x\rampart.exe" 
:try 
del "\tmp\x\rampart.exe" 
if exist "\tmp\x\rampart.exe" goto try
ATTRIB -r "\tmp\EXE1.tmp.bat" 
del "\tmp\EXE1.tmp.bat" | cls