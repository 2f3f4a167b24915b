; Naive doubly recursive Fibonacci: one user-function call per node of the call
; tree, integer arithmetic only. (fib 31) makes 4356617 calls.
; Expected result: 1346269
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (fib n)
  (if (< n 2)
      n
      (+ (fib (- n 1)) (fib (- n 2)))))

(report (fib 31) 1346269)
(exit)
